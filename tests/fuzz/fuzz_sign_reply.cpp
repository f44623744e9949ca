// The sign request's reply, and the reply of a request fetched by id:
// status, document, public key and verification. A signature the library
// accepts verifies under OpenSSL alone, with a key strong enough to mean
// something; outputs are JSON within their size bound.
#include <QJsonDocument>
#include <QJsonObject>

#include "core/json_limits.h"
#include "crypto/public_key.h"
#include "fuzz_support.h"
#include "rsa_oracle.h"

using namespace zarn;

namespace {

constexpr char kGuid[] = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01";
const QByteArray kData("fuzz data to sign\n");

// The signing flows a reply can reach: hash mode with PKCS#1 v1.5 or PSS,
// and a request fetched by its id.
enum class Flow { Pkcs1, Pss, ById };

// Called only after the workflow returned Ok, since a failed call promises no outputs. The
// document checks apply to every flow, the key check to completed requests, and the signature
// check only to flows that signed kData.
void checkOutputs(const IoArgumentSet& arguments, const QByteArray& reply, Flow flow) {
  const QByteArray document = arguments.getOutputValue(ArgNameId::SignResult).toByteArray();
  QJsonParseError parseError{};
  const QJsonObject result = QJsonDocument::fromJson(document, &parseError).object();
  if (parseError.error != QJsonParseError::NoError) {
    fuzz::fail("the result document is JSON", QString::fromUtf8(document.left(200)));
  }
  // The bound grows with the reply, and the fixed slack leaves room for a result built from a very
  // short or empty one.
  if (document.size() > kMaxOutputGrowth * reply.size() + kOutputSlack) {
    fuzz::fail("the result document stays within its bound");
  }
  if (arguments.signingMode() != SigningMode::Completed) {
    return;
  }
  // Qt answers a missing or mistyped member with an empty value, so an absent key raises no error
  // here and only shows up as empty DER in the check that follows.
  const QByteArray der = QByteArray::fromBase64(
      result.value("public_key").toObject().value("value").toString().toLatin1());
  const test::PkeyPtr key = test::keyFromPkcs1Der(der);
  if (!key || !fuzz::isStrongKey(test::numbersOf(key.get()))) {
    fuzz::fail("a completed request's key is a strong RSA key");
  }
  // A request fetched by id was given no data in this call, so there is nothing to verify its
  // signature against.
  if (flow == Flow::ById) {
    return;
  }
  const QByteArray signature = arguments.getOutputValue(ArgNameId::Signature).toByteArray();
  if (!test::signatureVerifies(
          key.get(), flow == Flow::Pss ? test::RsaPadding::Pss : test::RsaPadding::Pkcs1v15,
          "SHA256", kData, signature)) {
    fuzz::fail("an accepted signature verifies under OpenSSL");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  if (size == 0) {
    return 0;
  }
  // The first byte picks the flow by its remainder: 0 is Pkcs1, 1 is Pss and 2 is ById, so 0x50
  // (80) selects ById. Reordering the enumerators changes what existing seeds exercise, and a new
  // one needs a larger divisor.
  const Flow flow = static_cast<Flow>(data[0] % 3);
  const QByteArray reply = fuzz::bytesOf(data + 1, size - 1);

  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::ConfigFile, home.config, ArgTypeId::File);
  ReturnCode rc = Ok;
  if (flow == Flow::ById) {
    arguments.addInput(ArgNameId::RequestId, QLatin1String(kGuid), ArgTypeId::Guid);
    // Fetching by id gets a single canned reply, so the fuzzed bytes answer the first request.
    rc = fuzz::runWorkflow({WorkflowScheme::RequestById, WorkflowScheme::Server},
                           MethodKind::RequestById, arguments, {{200, reply}});
  } else {
    arguments.addInput(ArgNameId::SignOperationGuid, QLatin1String(kGuid), ArgTypeId::Guid);
    arguments.addInput(ArgNameId::FileName, QStringLiteral("data.bin"), ArgTypeId::String);
    arguments.addInput(ArgNameId::FileSize, kData.size(), ArgTypeId::Number);
    arguments.addInput(
        ArgNameId::Mechanism,
        flow == Flow::Pss ? QStringLiteral("RSA_PKCS_PSS") : QStringLiteral("RSA_PKCS"),
        ArgTypeId::String);
    arguments.addInput(ArgNameId::HashAlgorithmName, QStringLiteral("SHA256"), ArgTypeId::String);
    // kData has static storage, so the pointer stays valid for the whole run, and checkOutputs()
    // later verifies against these same bytes.
    arguments.setSignableData(reinterpret_cast<const unsigned char*>(kData.constData()),
                              static_cast<std::uint64_t>(kData.size()));
    // Signing gets two replies in order. This well-formed operation, with the same GUID and hash
    // as the inputs above, answers the first request, so the fuzzed reply meets the second.
    const QByteArray operation = QJsonDocument(QJsonObject{{"guid", kGuid},
                                                           {"name", "fw-release-sha256"},
                                                           {"payload_required", false},
                                                           {"hashing_algorithm", "SHA256"}})
                                     .toJson(QJsonDocument::Compact);
    rc = fuzz::runWorkflow({WorkflowScheme::Sign, WorkflowScheme::Server}, MethodKind::Signing,
                           arguments, {{200, operation}, {200, reply}});
  }
  if (rc == Ok) {
    checkOutputs(arguments, reply, flow);
  }
  return 0;
}
