// Public keys: the reply of the public key search as KVB::fetch_public_key
// reads it (PEM, DER or the reply itself), and the key made from modulus and
// exponent bytes. Whatever the library hands out as a key is, under OpenSSL
// alone, the RSA key of the numbers the server sent, and a strong one.
#include <QJsonDocument>
#include <QJsonObject>

#include "core/json_limits.h"
#include "crypto/public_key.h"
#include "fuzz_support.h"
#include "rsa_oracle.h"

using namespace zarn;

namespace {

// The number of a member, decoded as strict standard Base64.
QByteArray member(const QJsonObject& reply, const char* name) {
  const auto decoded =
      QByteArray::fromBase64Encoding(reply.value(QLatin1String(name)).toString().toLatin1(),
                                     QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? test::withoutLeadingZeros(decoded.decoded) : QByteArray();
}

void fromReply(int format, const QByteArray& reply) {
  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::Spid, QStringLiteral("5A1D0001"), ArgTypeId::HexString);
  arguments.addInput(ArgNameId::KeyId, 1, ArgTypeId::Number);
  arguments.addInput(ArgNameId::ConfigFile, fuzz::fuzzHome().config, ArgTypeId::File);
  if (format >= 0) {
    arguments.addInput(ArgNameId::PublicKeyFormat, format, ArgTypeId::Number);
  }
  const ReturnCode rc =
      fuzz::runWorkflow({WorkflowScheme::Server, WorkflowScheme::Kvb, WorkflowScheme::PublicKey},
                        MethodKind::PublicKeyFetch, arguments,
                        {{200, R"({"results":[{"guid":"p-1","name":"Firmware"}]})"}, {200, reply}});
  if (rc != Ok) {
    return;
  }
  const QByteArray output = arguments.getOutputValue(ArgNameId::PublicKey).toByteArray();
  if (format < 0) {
    if (QJsonDocument::fromJson(output).isNull() ||
        output.size() > kMaxOutputGrowth * reply.size() + kOutputSlack) {
      fuzz::fail("the reply handed on is JSON within its bound");
    }
    return;
  }
  test::RsaNumbers key;
  const bool read =
      format == 0 ? test::numbersFromPem(output, key) : test::numbersFromPkcs1Der(output, key);
  const QJsonObject object = fuzz::replyDocument(reply).object();
  if (!read || key.modulus != member(object, "modulus") ||
      key.exponent != member(object, "exponent")) {
    fuzz::fail("the key handed out is the one the server sent");
  }
  if (!fuzz::isStrongKey(key)) {
    fuzz::fail("the key handed out is strong");
  }
}

void fromNumbers(const QByteArray& bytes) {
  if (bytes.size() < 2) {
    return;
  }
  const int modulusSize =
      ((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1])) %
      (bytes.size() - 1);
  const QByteArray raw = bytes.mid(2);
  const PublicKey key(raw, modulusSize);
  const QByteArray der = key.encode(PublicKeyEncoding::Der);
  const QByteArray pem = key.encode(PublicKeyEncoding::Pem);
  // Zero is no RSA number: OpenSSL reads no key with it back, and the key
  // strength check refuses such keys wherever a key is used.
  if (!key.isValid() || test::withoutLeadingZeros(key.modulus()).isEmpty() ||
      test::withoutLeadingZeros(key.exponent()).isEmpty()) {
    return;
  }
  test::RsaNumbers fromDer;
  test::RsaNumbers fromPem;
  const bool read = test::numbersFromPkcs1Der(der, fromDer) && test::numbersFromPem(pem, fromPem);
  for (const test::RsaNumbers& numbers : {fromDer, fromPem}) {
    if (!read || numbers.modulus != test::withoutLeadingZeros(raw.left(modulusSize)) ||
        numbers.exponent != test::withoutLeadingZeros(raw.mid(modulusSize))) {
      fuzz::fail("an encoded key holds the numbers it was made of");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  if (size == 0) {
    return 0;
  }
  const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      fromReply(0, rest);
      break;  // PEM
    case 1:
      fromReply(1, rest);
      break;  // DER
    case 2:
      fromReply(-1, rest);
      break;  // the reply itself
    default:
      fromNumbers(rest);
      break;
  }
  return 0;
}
