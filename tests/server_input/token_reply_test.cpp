// Token replies of the authentication server in shapes a well-behaved server
// never sends: only an access token of the bearer token characters is kept,
// only it and its type reach the account container, and nothing from the
// reply (or the configuration) can add a header line.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

QJsonValue nestedArrays(int depth) {
  QJsonArray value;
  for (int i = 1; i < depth; ++i) value = QJsonArray{value};
  return value;
}

class TokenReplies : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  // The next token request is answered with `reply`.
  void answerTokenRequest(const QJsonValue& reply) {
    QJsonObject fault{
        {"kind", "status"}, {"listener", "auth"}, {"method", "POST"}, {"status", 200}};
    fault.insert("body", reply);
    server.addFault(fault);
  }

  // Every header name any request carried, in lower case.
  QStringList headerNames() const {
    QStringList names;
    for (const RecordedRequest& request : server.requests()) names << request.headers.keys();
    return names;
  }

  QStringList bearerHeaders() const {
    QStringList values;
    for (const RecordedRequest& request : server.requests()) {
      const QString value = request.headers.value(QStringLiteral("authorization"));
      if (request.listener == QLatin1String("signing")) values << value;
    }
    return values;
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

struct RefusedCase {
  const char* name;
  QJsonValue accessToken;
};

class RefusedToken : public TokenReplies, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedToken, IsAnInvalidTokenReplyAndTheStoredTokenStays) {
  answerTokenRequest(
      QJsonObject{{"access_token", GetParam().accessToken}, {"token_type", "Bearer"}});
  int code = -1;

  EXPECT_EQ(1, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));
  EXPECT_EQ(ZARN_CODE_ACCOUNT_STORAGE_CORRUPTED, codeBits(code));

  // The token of the earlier login is still the one sent.
  server.clearRequests();
  LibraryText identity;
  ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_FALSE(headerNames().contains(QStringLiteral("x-injected")));
  ASSERT_EQ(1, bearerHeaders().size());
  EXPECT_FALSE(bearerHeaders().front().contains(QStringLiteral("abc")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedToken,
    ::testing::Values(RefusedCase{"CrLfAddsAHeader", QStringLiteral("abc\r\nX-Injected: yes")},
                      RefusedCase{"LineFeed", QStringLiteral("abc\nX-Injected: yes")},
                      RefusedCase{"Blank", QStringLiteral("abc def")},
                      RefusedCase{"NonAscii", QString::fromUtf8("abcö")},
                      RefusedCase{"PaddingInside", QStringLiteral("abc=def")},
                      RefusedCase{"Empty", QStringLiteral("")},
                      RefusedCase{"Object", QJsonObject{{"value", "abc"}}},
                      RefusedCase{"Number", 12345}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TokenReplies, OnlyTheTokenAndItsTypeReachTheContainer) {
  QJsonObject reply{{"access_token", "abc-DEF_123.~+/=="},
                    {"token_type", "Bearer"},
                    {"refresh_token", "refresh-secret"},
                    {"extra", nestedArrays(60)},
                    {"padding", QString(4000, QLatin1Char('p'))}};
  answerTokenRequest(reply);
  int code = -1;

  ASSERT_EQ(0, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));

  QFile container(home.containerPath());
  ASSERT_TRUE(container.open(QIODevice::ReadOnly));
  EXPECT_LT(container.size(), 1500);
  LibraryText listing;
  ASSERT_EQ(0, ZARNAUTH::list_accounts(listing.out(), &code));
  // The stand-in does not know the token, but it is the one sent.
  server.clearRequests();
  LibraryText identity;
  ZARN::get_identity(config.constData(), identity.out(), &code);
  ASSERT_FALSE(bearerHeaders().isEmpty());
  EXPECT_EQ(QStringLiteral("Bearer abc-DEF_123.~+/=="), bearerHeaders().front());
}

TEST_F(TokenReplies, AnOriginWithALineBreakIsRefusedBeforeTheTokenRequest) {
  const QString path =
      server.writeConfig({{"ORIGIN", R"("https://o.example\r\nX-Injected: yes")"}});
  server.clearRequests();
  int code = -1;

  EXPECT_EQ(1,
            ZARNAUTH::authenticate(kBuilder, kBuilderPassword, path.toUtf8().constData(), &code));

  EXPECT_EQ(ZARN_CODE_INVALID_CONFIGURATION, codeBits(code));
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace zarn::test
