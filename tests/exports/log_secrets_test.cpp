// Passwords and tokens never reach the log, even at the most detailed level
// and along the paths that handle them: log-in, a wrong password, persisting
// a password and renewing a refused token.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "debug_log_level.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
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

TEST(LogSecretsTest, NoPasswordOrTokenIsLogged) {
  const DebugLogLevel debug;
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
  const QString whole = log.whole();
  for (const QString& secret :
       QStringList{kBuilderPassword, kWrongPassword,
                   QString::fromLatin1(QByteArray("builder:builder-pass").toBase64())} +
           tokens) {
    EXPECT_FALSE(whole.contains(secret)) << "logged: " << secret.toStdString();
  }
}

}  // namespace
}  // namespace zarn::test
