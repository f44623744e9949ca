// The answer to "is this a generic account?", read alone and as the
// password persisting call reads it: only a reply that says true lets a
// password be persisted.
#include "fuzz_support.h"
#include "net/generic_account_reply.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  const QByteArray reply = fuzz::bytesOf(data, size);
  const QString text = QString::fromUtf8(reply);
  const bool generic = replySaysGeneric(text);
  if (generic && !text.contains(QLatin1String("true"), Qt::CaseInsensitive)) {
    fuzz::fail("only a reply that says true is generic");
  }

  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::UserName, QLatin1String(fuzz::kUser), ArgTypeId::Username);
  arguments.addInput(ArgNameId::Password, QStringLiteral("fuzz-pass"), ArgTypeId::Password);
  arguments.addInput(ArgNameId::ConfigFile, fuzz::fuzzHome().config, ArgTypeId::File);
  std::vector<CannedTransport::Sent> sent;
  const ReturnCode rc =
      fuzz::runWorkflow({WorkflowScheme::Server, WorkflowScheme::PersistPassword},
                        MethodKind::PersistPassword, arguments, {{200, reply}}, &sent);
  const int nul = reply.indexOf('\0');
  if (rc == Ok && !replySaysGeneric(QString::fromUtf8(nul < 0 ? reply : reply.left(nul)))) {
    fuzz::fail("a password is persisted only for a generic account");
  }
  if (sent.size() != 1 || !sent.front().url.endsWith("/users/fuzzer?action=generic")) {
    fuzz::fail("the inquiry names the user as one segment");
  }
  return 0;
}
