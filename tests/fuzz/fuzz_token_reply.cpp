// The token endpoint's reply, through the token request of an authentication
// and the next signing-server request: nothing of the reply is logged, what
// is kept is a bearer token, and it is the only thing of the reply that
// reaches a header.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "accounts/account_container.h"
#include "accounts/token_record.h"
#include "fuzz_support.h"

using namespace zarn;

namespace {

// Every string in the reply long enough to be told apart from log text.
void collectStrings(const QJsonValue& value, QStringList* out) {
  if (value.isString() && value.toString().size() >= 8) {
    out->append(value.toString());
  } else if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) collectStrings(element, out);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) collectStrings(it.value(), out);
  }
}

bool hasControlCharacter(const QByteArray& value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return true;
  }
  return false;
}

// What an ordinary run logs, so that a reply string that equals some log
// text is not taken for a leak.
const QString& ordinaryLog() {
  static const QString text = [] {
    IoArgumentSet arguments;
    arguments.addInput(ArgNameId::UserName, QLatin1String(fuzz::kUser), ArgTypeId::Username);
    arguments.addInput(ArgNameId::Password, QStringLiteral("fuzz-pass"), ArgTypeId::Password);
    arguments.addInput(ArgNameId::ConfigFile, fuzz::fuzzHome().config, ArgTypeId::File);
    fuzz::startLogCapture();
    fuzz::runWorkflow({WorkflowScheme::Server, WorkflowScheme::AuthToken}, MethodKind::Authenticate,
                      arguments, {{200, R"({"access_token":"x","token_type":"Bearer"})"}});
    return fuzz::capturedLines().join(QLatin1Char('\n'));
  }();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::FuzzHome& home = fuzz::fuzzHome();
  const QString& ordinary = ordinaryLog();
  // A leading NUL byte makes it an error reply.
  const bool error = size > 0 && data[0] == 0;
  const QByteArray body = error ? fuzz::bytesOf(data + 1, size - 1) : fuzz::bytesOf(data, size);

  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::UserName, QLatin1String(fuzz::kUser), ArgTypeId::Username);
  arguments.addInput(ArgNameId::Password, QStringLiteral("fuzz-pass"), ArgTypeId::Password);
  arguments.addInput(ArgNameId::ConfigFile, home.config, ArgTypeId::File);
  fuzz::startLogCapture();
  const ReturnCode rc =
      fuzz::runWorkflow({WorkflowScheme::Server, WorkflowScheme::AuthToken},
                        MethodKind::Authenticate, arguments, {{error ? 500 : 200, body}});

  const QJsonDocument parsed = fuzz::replyDocument(body);
  QStringList strings;
  collectStrings(parsed.isArray() ? QJsonValue(parsed.array()) : QJsonValue(parsed.object()),
                 &strings);
  for (const QString& line : fuzz::capturedLines()) {
    for (const QString& string : strings) {
      if (line.contains(string) && !ordinary.contains(string)) {
        fuzz::fail("nothing of the token endpoint's reply is logged", line);
      }
    }
  }

  const QString token = AccountContainer().accessToken(QLatin1String(fuzz::kUser));
  if (!isBearerToken(token)) {
    fuzz::fail("the stored token is a bearer token", token);
  }
  if (rc == Ok && token != parsed.object().value("access_token").toString()) {
    fuzz::fail("an accepted reply's token is the one stored", token);
  }

  IoArgumentSet identity;
  identity.addInput(ArgNameId::ConfigFile, home.config, ArgTypeId::File);
  identity.addOutput(ArgNameId::Identity, ArgTypeId::Json);
  std::vector<CannedTransport::Sent> sent;
  fuzz::runWorkflow({WorkflowScheme::Identity, WorkflowScheme::Server}, MethodKind::Identity,
                    identity, {{200, R"({"name":"fuzzer"})"}}, &sent);
  if (sent.size() != 1) {
    fuzz::fail("the identity request is sent");
  }
  for (const auto& [name, value] : sent.front().headers) {
    if (hasControlCharacter(value))
      fuzz::fail("no header value ends its line", QString::fromLatin1(name));
    if (name == "Authorization" && value != "Bearer " + token.toUtf8()) {
      fuzz::fail("the bearer header is the stored token", QString::fromLatin1(value));
    }
  }
  return 0;
}
