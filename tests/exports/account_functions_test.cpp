// The ZARNAUTH functions through a whole account life: listing, adding,
// choosing the default, authenticating, persisting and forgetting the
// password, and removing, with what each sends to the servers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

QJsonArray listedAccounts() {
  LibraryText listing;
  int code = -1;
  EXPECT_EQ(0, ZARNAUTH::list_accounts(listing.out(), &code));
  EXPECT_EQ(0, code);
  const QJsonDocument doc = QJsonDocument::fromJson(listing.take());
  EXPECT_TRUE(doc.isObject());
  EXPECT_EQ(QStringList{QStringLiteral("accounts")}, doc.object().keys());
  return doc.object().value(QStringLiteral("accounts")).toArray();
}

QJsonObject listedAccount(const char* userName) {
  for (const QJsonValue& value : listedAccounts()) {
    if (value.toObject().value(QStringLiteral("username")).toString() ==
        QString::fromUtf8(userName))
      return value.toObject();
  }
  return {};
}

std::vector<RecordedRequest> tokenRequests(const DevServer& server) {
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& request : server.requests()) {
    if (request.listener == QStringLiteral("auth")) out.push_back(request);
  }
  return out;
}

QString basicCredentials(const char* user, const char* password) {
  return QStringLiteral("Basic ") +
         QString::fromLatin1((QByteArray(user) + ':' + QByteArray(password)).toBase64());
}

class AccountFunctionsTest : public ::testing::Test {
 protected:
  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

TEST_F(AccountFunctionsTest, FreshHomeListsNoAccountsAndGetsAContainer) {
  ASSERT_FALSE(QFileInfo::exists(home.containerPath()));

  EXPECT_TRUE(listedAccounts().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(home.containerPath()));
}

TEST_F(AccountFunctionsTest, NamesAreUniqueAndCaseSensitive) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  EXPECT_EQ(0, code);

  EXPECT_EQ(1, ZARNAUTH::add_account(kBuilder, &code));
  EXPECT_EQ(0x00020006u, codeBits(code));
  EXPECT_EQ(0, ZARNAUTH::add_account("Builder", &code));
  EXPECT_EQ(0, code);

  QSet<QString> names;
  for (const QJsonValue& value : listedAccounts())
    names.insert(value.toObject().value(QStringLiteral("username")).toString());
  EXPECT_EQ((QSet<QString>{QStringLiteral("builder"), QStringLiteral("Builder")}), names);
}

// A "~/.zarn" that leads somewhere else is never used: every account and
// server call fails with 0xFFFF0000 and nothing lands in the link's target.
TEST_F(AccountFunctionsTest, FolderThatIsALinkIsRefusedByEveryCall) {
  QTemporaryDir elsewhere;
  ASSERT_TRUE(QFile::setPermissions(elsewhere.path(), QFileDevice::Permissions(0x7777)));
  ASSERT_TRUE(QFile::link(elsewhere.path(), home.path() + QStringLiteral("/.zarn")));
  int code = -1;
  EXPECT_EQ(1, ZARNAUTH::add_account(kBuilder, &code));
  EXPECT_EQ(0xFFFF0000u, codeBits(code));
  LibraryText listing;
  EXPECT_EQ(1, ZARNAUTH::list_accounts(listing.out(), &code));
  EXPECT_EQ(0xFFFF0000u, codeBits(code));
  LibraryText identity;
  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_EQ(0xFFFF0000u, codeBits(code));
  EXPECT_TRUE(QDir(elsewhere.path())
                  .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
  EXPECT_TRUE(server.requests().empty()) << "no server was asked";
}

TEST_F(AccountFunctionsTest, DefaultMovesFromOneAccountToTheOther) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  ASSERT_EQ(0, ZARNAUTH::add_account(kAlice, &code));

  ASSERT_EQ(0, ZARNAUTH::set_default_account(kBuilder, &code));
  EXPECT_TRUE(listedAccount(kBuilder).value(QStringLiteral("default")).toBool());
  ASSERT_EQ(0, ZARNAUTH::set_default_account(kAlice, &code));

  EXPECT_FALSE(listedAccount(kBuilder).value(QStringLiteral("default")).toBool());
  EXPECT_TRUE(listedAccount(kAlice).value(QStringLiteral("default")).toBool());
  EXPECT_EQ(1, ZARNAUTH::set_default_account(kCarol, &code));
  EXPECT_EQ(0x00020005u, codeBits(code));
}

TEST_F(AccountFunctionsTest, ListingShowsNoTokenNorPassword) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  LibraryText listing;
  ASSERT_EQ(0, ZARNAUTH::list_accounts(listing.out(), &code));
  const QByteArray text = listing.take();

  const QJsonObject account =
      QJsonDocument::fromJson(text).object().value("accounts").toArray().at(0).toObject();
  EXPECT_EQ((QStringList{"created", "default", "is_persisted", "last_edit", "username"}),
            account.keys());
  EXPECT_TRUE(account.value(QStringLiteral("is_persisted")).toBool());
  EXPECT_FALSE(text.contains(kBuilderPassword));
  EXPECT_FALSE(text.contains("token"));
}

TEST_F(AccountFunctionsTest, AuthenticateSendsBasicCredentialsOnce) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  ASSERT_EQ(0, ZARNAUTH::set_default_account(kBuilder, &code));
  server.clearRequests();

  EXPECT_EQ(0, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));

  EXPECT_EQ(0, code);
  const auto sent = server.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(QStringLiteral("auth"), sent.front().listener);
  EXPECT_EQ(QStringLiteral("POST"), sent.front().method);
  EXPECT_EQ(basicCredentials(kBuilder, kBuilderPassword),
            sent.front().headers.value(QStringLiteral("authorization")));
}

TEST_F(AccountFunctionsTest, WrongPasswordNeedsAuthenticationAndStoresNoToken) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  ASSERT_EQ(0, ZARNAUTH::set_default_account(kBuilder, &code));

  EXPECT_EQ(3, ZARNAUTH::authenticate(kBuilder, "not-the-password", config.constData(), &code));
  EXPECT_EQ(0x00030003u, codeBits(code));

  // Without a token and without a persisted password the next call cannot
  // authenticate either, and says so before asking the signing server.
  server.clearRequests();
  LibraryText identity;
  EXPECT_EQ(3, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_EQ(0x00030003u, codeBits(code));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountFunctionsTest, AuthenticateForAUserNeverAddedFetchesATokenButFails) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();
  int code = -1;

  EXPECT_EQ(1, ZARNAUTH::authenticate(kCarol, kCarolPassword, config.constData(), &code));

  // The token came, but there is no account to keep it in.
  EXPECT_EQ(0xFFFF0000u, codeBits(code));
  const auto sent = tokenRequests(server);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(basicCredentials(kCarol, kCarolPassword),
            sent.front().headers.value(QStringLiteral("authorization")));
  EXPECT_TRUE(listedAccount(kCarol).isEmpty());
}

TEST_F(AccountFunctionsTest, AuthenticateWithoutDefaultAccountSendsNothing) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  server.clearRequests();

  EXPECT_EQ(1, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, config.constData(), &code));

  EXPECT_EQ(0x00020000u, codeBits(code));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AccountFunctionsTest, OnlyAGenericAccountMayPersistItsPassword) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kAlice, &code));
  server.clearRequests();

  EXPECT_EQ(1, ZARNAUTH::set_persisted_pw(kAlice, kAlicePassword, config.constData(), &code));
  EXPECT_EQ(0x00020007u, codeBits(code));
  EXPECT_FALSE(listedAccount(kAlice).value(QStringLiteral("is_persisted")).toBool());
  const auto inquiry = server.requests();
  ASSERT_EQ(1u, inquiry.size());
  EXPECT_EQ(server.signingPath(QStringLiteral("P2")) + QStringLiteral("/alice"),
            inquiry.front().path);

  EXPECT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  EXPECT_EQ(0, code);
  EXPECT_TRUE(listedAccount(kBuilder).value(QStringLiteral("is_persisted")).toBool());
}

// A token the signing server refuses: renewed once with the persisted
// password and the request sent once more with the token the renewal
// issued; never a second renewal, and none without a persisted password.
struct RefusalCase {
  const char* name;
  bool persisted;
  int refusals;  // the signing server refuses this many requests, whatever token they carry
  int status;
  unsigned code;
  QStringList listeners;  // every request of the identity call, in order
};

class RefusedTokenTest : public AccountFunctionsTest,
                         public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedTokenTest, IsRenewedAtMostOnce) {
  const RefusalCase& c = GetParam();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  if (c.persisted) {
    ASSERT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  }
  const QStringList loginTokens = server.issuedTokenDigests();
  ASSERT_FALSE(loginTokens.isEmpty());
  server.clearRequests();
  // A limited number of refusals rather than "always": a library that kept
  // on renewing would end up being served, and fail the test at once.
  server.addFault(
      QJsonObject{{"kind", "refuse_token"}, {"listener", "signing"}, {"times", c.refusals}});

  LibraryText identity;
  EXPECT_EQ(c.status, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(c.code, codeBits(code));
  EXPECT_EQ(c.status != 0, identity.isNull());
  if (c.status == 0) {
    EXPECT_FALSE(identity.take().isEmpty());
  }
  const auto sent = server.requests();
  QStringList listeners;
  for (const RecordedRequest& request : sent) listeners << request.listener;
  ASSERT_EQ(c.listeners, listeners);
  const QStringList issued = server.issuedTokenDigests();
  const bool renewed = listeners.contains(QStringLiteral("auth"));
  EXPECT_EQ(issued.size(), loginTokens.size() + (renewed ? 1 : 0));
  bool afterRenewal = false;
  for (const RecordedRequest& request : sent) {
    const QString authorization = request.headers.value(QStringLiteral("authorization"));
    if (request.listener == QStringLiteral("auth")) {
      EXPECT_EQ(basicCredentials(kBuilder, kBuilderPassword), authorization);
      afterRenewal = true;
      continue;
    }
    EXPECT_EQ(sent.front().path, request.path);
    ASSERT_TRUE(authorization.startsWith(QStringLiteral("Bearer "))) << authorization.toStdString();
    // Before the renewal the token of the log-in, after it the token the
    // renewal issued, not whatever the store happens to hold.
    EXPECT_EQ(afterRenewal ? issued.last() : loginTokens.last(),
              DevServer::tokenDigest(authorization.mid(7)))
        << (afterRenewal ? "not the renewed token" : "not the token of the log-in");
  }

  if (c.status == 0) {
    // The renewed token was kept: the next call sends it without a renewal.
    server.clearRequests();
    LibraryText again;
    ASSERT_EQ(0, ZARN::get_identity(config.constData(), again.out(), &code));
    const auto next = server.requests();
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(
        issued.last(),
        DevServer::tokenDigest(next.front().headers.value(QStringLiteral("authorization")).mid(7)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTokenTest,
    ::testing::Values(RefusalCase{"RenewedAndResentOnce", true, 1, 0, 0u,
                                  QStringList{"signing", "auth", "signing"}},
                      RefusalCase{"RefusedAgainMeansNoThirdAttempt", true, 5, 3, 0x00030003u,
                                  QStringList{"signing", "auth", "signing"}},
                      RefusalCase{"WithoutPersistedPasswordNoRenewal", false, 5, 3, 0x00030003u,
                                  QStringList{"signing"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST_F(AccountFunctionsTest, ForgottenPasswordNoLongerRenewsTheToken) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));

  EXPECT_EQ(0, ZARNAUTH::forget_persisted_pw(kBuilder, &code));
  EXPECT_EQ(0, code);
  EXPECT_FALSE(listedAccount(kBuilder).value(QStringLiteral("is_persisted")).toBool());
  // Forgetting again, with nothing persisted, is no failure.
  EXPECT_EQ(0, ZARNAUTH::forget_persisted_pw(kBuilder, &code));
  EXPECT_EQ(0, code);

  server.clearRequests();
  server.addFault(QJsonObject{{"kind", "refuse_token"}, {"listener", "signing"}});
  LibraryText identity;
  EXPECT_EQ(3, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_EQ(0x00030003u, codeBits(code));
  EXPECT_TRUE(tokenRequests(server).empty());
}

TEST_F(AccountFunctionsTest, RemovingTheDefaultAccountLeavesNoAccountForServerCalls) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;

  EXPECT_EQ(0, ZARNAUTH::remove_account(kBuilder, &code));
  EXPECT_EQ(0, code);
  EXPECT_TRUE(listedAccounts().isEmpty());
  EXPECT_EQ(1, ZARNAUTH::remove_account(kBuilder, &code));
  EXPECT_EQ(0x00020005u, codeBits(code));

  server.clearRequests();
  LibraryText identity;
  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_EQ(0x00020000u, codeBits(code));
  EXPECT_TRUE(server.requests().empty());
}

struct NullNameCase {
  const char* name;
  int (*call)(const QByteArray& config, int* code);
  // authenticate checks no name of its own: the null name fails as an
  // argument that cannot be registered.
  unsigned expectedCode = 0xFFFF0004u;
};

class NullUserNameTest : public AccountFunctionsTest,
                         public ::testing::WithParamInterface<NullNameCase> {};

TEST_P(NullUserNameTest, IsRefusedAndLeavesTheContainerAlone) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QJsonArray before = listedAccounts();
  server.clearRequests();
  int code = -1;

  EXPECT_EQ(1, GetParam().call(config, &code));

  EXPECT_EQ(GetParam().expectedCode, codeBits(code));
  EXPECT_EQ(before, listedAccounts());
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Functions, NullUserNameTest,
    ::testing::Values(NullNameCase{"AddAccount",
                                   [](const QByteArray&, int* code) {
                                     return ZARNAUTH::add_account(nullptr, code);
                                   }},
                      NullNameCase{"RemoveAccount",
                                   [](const QByteArray&, int* code) {
                                     return ZARNAUTH::remove_account(nullptr, code);
                                   }},
                      NullNameCase{"SetDefaultAccount",
                                   [](const QByteArray&, int* code) {
                                     return ZARNAUTH::set_default_account(nullptr, code);
                                   }},
                      NullNameCase{"ForgetPersistedPw",
                                   [](const QByteArray&, int* code) {
                                     return ZARNAUTH::forget_persisted_pw(nullptr, code);
                                   }},
                      NullNameCase{"SetPersistedPw",
                                   [](const QByteArray& config, int* code) {
                                     return ZARNAUTH::set_persisted_pw(nullptr, kBuilderPassword,
                                                                       config.constData(), code);
                                   }},
                      NullNameCase{"Authenticate",
                                   [](const QByteArray& config, int* code) {
                                     return ZARNAUTH::authenticate(nullptr, kBuilderPassword,
                                                                   config.constData(), code);
                                   },
                                   0x00010002u}),
    [](const ::testing::TestParamInfo<NullNameCase>& param) { return param.param.name; });

TEST_F(AccountFunctionsTest, NullUserNameOnAFreshHomeStillCreatesAnEmptyContainer) {
  int code = -1;

  EXPECT_EQ(1, ZARNAUTH::add_account(nullptr, &code));

  EXPECT_EQ(0xFFFF0004u, codeBits(code));
  EXPECT_TRUE(QFileInfo::exists(home.containerPath()));
  EXPECT_TRUE(listedAccounts().isEmpty());
}

}  // namespace
}  // namespace zarn::test
