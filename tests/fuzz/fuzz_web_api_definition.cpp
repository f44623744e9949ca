// The web API definition: whatever it holds, requests go to the configured
// servers only, as URLs that parse, and a failed call's error detail stays
// one line.
#include <QFile>
#include <QUrl>

#include "fuzz_support.h"
#include "logging/call_error.h"

using namespace zarn;

namespace {

void checkSent(const std::vector<CannedTransport::Sent>& sent) {
  for (const CannedTransport::Sent& request : sent) {
    // Strict mode reports a malformed URL as invalid, where the tolerant mode would repair it and
    // hide the problem.
    const QUrl url = QUrl::fromEncoded(request.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https")) {
      fuzz::fail("a request URL is a valid https URL", QString::fromLatin1(request.url));
    }
    // The whole host is compared, so a configured name that is merely a prefix of a longer host
    // does not pass.
    if (url.host() != QLatin1String(fuzz::kSigningHost) &&
        url.host() != QLatin1String(fuzz::kAuthHost)) {
      fuzz::fail("a request goes to a configured server", QString::fromLatin1(request.url));
    }
    if (!url.userInfo().isEmpty() || url.port() != -1) {
      fuzz::fail("a request keeps the server's authority", QString::fromLatin1(request.url));
    }
  }
}

// Runs one call against the fuzzed definition. The return code is not judged, since a broken
// definition may well fail the call; what was sent and the error detail are checked either way.
void run(const std::vector<WorkflowScheme>& schemes, MethodKind kind, ArgNameId output,
         const std::vector<fuzz::CannedReply>& replies, const QString& config,
         bool kvbKey = false) {
  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::ConfigFile, config, ArgTypeId::File);
  // With kvbKey the call is described by two inputs instead, and the output parameter goes unused.
  if (kvbKey) {
    arguments.addInput(ArgNameId::Spid, QStringLiteral("5A1D0001"), ArgTypeId::HexString);
    arguments.addInput(ArgNameId::KeyId, 1, ArgTypeId::Number);
  } else {
    arguments.addOutput(output, ArgTypeId::Json);
  }
  // The begin and end calls must enclose the workflow, and the detail is read only after the end
  // call has been told whether it failed.
  log::beginCallError();
  std::vector<CannedTransport::Sent> sent;
  const ReturnCode rc = fuzz::runWorkflow(schemes, kind, arguments, replies, &sent);
  log::endCallError(rc != Ok, "");
  checkSent(sent);
  const QByteArray detail(log::lastCallError());
  if (detail.size() > 1023 || detail.contains('\n')) {
    fuzz::fail("the error detail is one line of at most 1023 bytes", QString::fromUtf8(detail));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  const QString definition = home.dir + QStringLiteral("/fuzz-webapi.json");
  fuzz::writeFile(definition, fuzz::bytesOf(data, size));
  const QString config = home.dir + QStringLiteral("/fuzz-webapi.ini");
  // The configuration holds only the definition's path, so one write per process is enough, while
  // the definition itself is replaced for each input.
  static bool written = false;
  if (!written) {
    QFile base(home.config);
    base.open(QIODevice::ReadOnly);
    QByteArray text = base.readAll();
    // Only the definition's path changes; servers, certificate and account stay those of the fuzz
    // home.
    text.replace(home.webApiDef.toUtf8(), definition.toUtf8());
    fuzz::writeFile(config, text);
    written = true;
  }
  fuzz::startLogCapture();
  run({WorkflowScheme::Identity, WorkflowScheme::Server}, MethodKind::Identity, ArgNameId::Identity,
      {{200, R"({"name":"fuzzer"})"}}, config);
  // An error status with a message, so that the detail check in run() also meets an error reply.
  run({WorkflowScheme::Permissions, WorkflowScheme::Server}, MethodKind::Permissions,
      ArgNameId::Permissions, {{404, R"({"message":"No such endpoint"})"}}, config);
  // Two replies, because this call can send a second request after the listing.
  run({WorkflowScheme::Server, WorkflowScheme::Kvb, WorkflowScheme::PublicKey},
      MethodKind::PublicKeyFetch, ArgNameId::PublicKey,
      {{200, R"({"results":[{"guid":"p-1","name":"Firmware"}]})"},
       {200, R"({"found":false,"message":"none"})"}},
      config, true);
  return 0;
}
