// Passwords and tokens never reach the log, even at the most detailed
// levels and along the paths that handle them: log-in, a wrong password,
// persisting a password, renewing a refused token, and error replies that
// carry a token.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "debug_log_level.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

constexpr char kWrongPassword[] = "wr0ng-Secret-7781";

QStringList bearerTokens(const DevServer& server) {
  QStringList tokens;
  for (const RecordedRequest& request : server.requests()) {
    const QString header = request.headers.value(QStringLiteral("authorization"));
    if (header.startsWith(QStringLiteral("Bearer "))) tokens << header.mid(7);
  }
  tokens.removeDuplicates();
  return tokens;
}

// The most detailed levels: a line at either of them that printed a header
// or a reply whole would give a secret away.
class LogSecretsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LogSecretsTest, NoPasswordOrTokenIsLogged) {
  const DebugLogLevel level(GetParam());
  HostHome home;
  DevServer server;
  const QByteArray config = server.configPath().toUtf8();
  const LogWatch log;
  int code = -1;

  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  EXPECT_EQ(3, ZARNAUTH::authenticate(kBuilder, kWrongPassword, config.constData(), &code));
  ASSERT_EQ(0, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));
  ASSERT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  server.addFault(QJsonObject{{"kind", "refuse_token"}, {"listener", "signing"}});
  LibraryText identity;
  ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));
  LibraryText permissions;
  ASSERT_EQ(0, ZARN::fetch_user_permissions(config.constData(), permissions.out(), &code));

  const QStringList tokens = bearerTokens(server);
  ASSERT_GE(tokens.size(), 2) << "the refused token was not renewed";
  const QString written = log.appended();
  ASSERT_TRUE(written.contains(QStringLiteral("Auth needed")))
      << "debug lines missing: " << written.toStdString();
  ASSERT_TRUE(written.contains(
      QStringLiteral("Environment variable sets the default log level to \"%1\"").arg(GetParam())));
  const QString whole = log.whole();
  for (const QString& secret :
       QStringList{kBuilderPassword, kWrongPassword,
                   QString::fromLatin1(QByteArray("builder:builder-pass").toBase64())} +
           tokens) {
    EXPECT_FALSE(whole.contains(secret)) << "logged: " << secret.toStdString();
  }
}

// A server that puts a token into an error reply, on either server: the
// signing server's body is logged with the token masked, the token
// endpoint's by its size only; the error line and the caller's last error
// carry the message only.
TEST_P(LogSecretsTest, TokenInAnErrorReplyIsMasked) {
  const DebugLogLevel level(GetParam());
  HostHome home;
  DevServer server;
  const QByteArray config = server.configPath().toUtf8();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const LogWatch log;
  const QString tokenInBody = QStringLiteral("leaked-in-error-body-5f1c9e");
  const QString tokenInAuthBody = QStringLiteral("leaked-in-token-reply-77ab20");
  server.answerNext(
      "GET", "P2",
      QJsonObject{
          {"message", "request rejected"}, {"access_token", tokenInBody}, {"token_type", "Bearer"}},
      400);
  server.addFault(QJsonObject{
      {"kind", "status"},
      {"listener", "auth"},
      {"status", 400},
      {"body", QJsonObject{{"error", "invalid_scope"}, {"access_token", tokenInAuthBody}}}});

  LibraryText identity;
  int code = -1;
  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_EQ(0x00030000u, codeBits(code));
  const QString lastError = QString::fromUtf8(zarn_last_error());
  EXPECT_TRUE(lastError.contains(QStringLiteral("request rejected"))) << lastError.toStdString();
  EXPECT_FALSE(lastError.contains(tokenInBody)) << lastError.toStdString();
  EXPECT_EQ(1, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));
  EXPECT_EQ(0x00030000u, codeBits(code));

  const QString written = log.appended();
  EXPECT_TRUE(written.contains(QStringLiteral("\"request rejected\"")))
      << "the error line is missing: " << written.toStdString();
  // The signing server's body was logged (quoted, as text), with the token
  // masked; of the token endpoint's reply only its size.
  EXPECT_EQ(written.count(QStringLiteral(R"(\"access_token\":\"********\")")), 1)
      << written.toStdString();
  EXPECT_TRUE(
      written.contains(QStringLiteral("the token endpoint's reply of 71 bytes is not logged")))
      << written.toStdString();
  EXPECT_FALSE(written.contains(QStringLiteral("invalid_scope"))) << written.toStdString();
  EXPECT_FALSE(written.contains(tokenInBody)) << written.toStdString();
  EXPECT_FALSE(written.contains(tokenInAuthBody)) << written.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Levels, LogSecretsTest, ::testing::Values("DEBUG", "TRACE"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

}  // namespace
}  // namespace zarn::test
