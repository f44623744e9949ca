// At the most detailed log level, the token endpoint's reply is logged by its
// size only, in whatever shape it comes and whether it is accepted or not;
// nothing of it reaches the log or the caller's error detail.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "debug_log_level.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "log_watch.h"
#include "scoped_variable.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

struct ShapeCase {
  const char* name;
  int status;
  const char* body;  // sent as written; SECRET stands for the case's secret
  int libraryStatus;
};

class TokenReplyLog : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TokenReplyLog, HoldsNoTokenValue) {
  const DebugLogLevel debug;
  HostHome home;
  DevServer server;
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QString secret = QStringLiteral("sEcReT-%1-9f8e7d").arg(GetParam().name);
  const QString body =
      QString::fromLatin1(GetParam().body).replace(QStringLiteral("SECRET"), secret);
  server.addFault(QJsonObject{{"kind", "status"},
                              {"listener", "auth"},
                              {"method", "POST"},
                              {"status", GetParam().status},
                              {"body", body},
                              {"content_type", "application/json"}});
  const LogWatch log;
  // The reply of the one attempt the fault answers.
  const ScopedVariable oneAttempt("ZARN_RETRY_ATTEMPTS", "1");
  const QByteArray config = server.configPath().toUtf8();
  int code = -1;

  EXPECT_EQ(GetParam().libraryStatus,
            ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));

  const QString written = log.appended();
  EXPECT_TRUE(
      written.contains(QStringLiteral("reply of %1 bytes is not logged").arg(body.toUtf8().size())))
      << written.toStdString();
  EXPECT_FALSE(log.whole().contains(secret)) << written.toStdString();
  EXPECT_FALSE(QString::fromUtf8(zarn_last_error()).contains(secret)) << zarn_last_error();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenReplyLog,
    ::testing::Values(
        ShapeCase{"EscapedName", 200, R"({"\u0061ccess_token":"SECRET","token_type":"Bearer"})", 0},
        ShapeCase{"InvalidEscapeInName", 200, R"({"\access_token":"SECRET","token_type":"Bearer"})",
                  0},
        ShapeCase{"ObjectValue", 200,
                  R"({"access_token":{"kid":"k1","value":"SECRET"},"token_type":"Bearer"})", 1},
        ShapeCase{"BareArray", 200, R"(["SECRET"])", 1},
        ShapeCase{"CutShort", 200, R"({"access_token":"SECRET)", 1},
        ShapeCase{"ErrorEchoingTheToken", 400, R"({"message":"refused SECRET"})", 1},
        ShapeCase{"ServerErrorPage", 500, "<html>SECRET</html>", 1}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zarn::test
