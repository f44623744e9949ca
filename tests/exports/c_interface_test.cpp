// The account and query calls of the C interface, as a C host makes them:
// the same outcomes as the C++ interface's, every output released with
// zarn_free, and the helpers that only the C interface has.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// Takes a text output of the C interface and releases it.
QByteArray taken(char* text) {
  const QByteArray copy = text != nullptr ? QByteArray(text) : QByteArray();
  zarn_free(text);
  return copy;
}

QJsonArray listedAccounts() {
  char* listing = nullptr;
  int code = -1;
  EXPECT_EQ(ZARN_STATUS_OK, zarn_list_accounts(&listing, &code));
  EXPECT_EQ(ZARN_CODE_OK, codeBits(code));
  return QJsonDocument::fromJson(taken(listing))
      .object()
      .value(QStringLiteral("accounts"))
      .toArray();
}

QStringList names(const QJsonArray& accounts) {
  QStringList out;
  for (const QJsonValue& account : accounts) {
    out << account.toObject().value(QStringLiteral("username")).toString();
  }
  out.sort();
  return out;
}

QJsonObject listedAccount(const char* name) {
  for (const QJsonValue& account : listedAccounts()) {
    if (account.toObject().value(QStringLiteral("username")).toString() == QLatin1String(name)) {
      return account.toObject();
    }
  }
  return {};
}

class CInterface : public ::testing::Test {
 protected:
  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

TEST_F(CInterface, AccountLifeFromAddingToRemoving) {
  int code = -1;
  EXPECT_TRUE(listedAccounts().isEmpty());
  ASSERT_EQ(ZARN_STATUS_OK, zarn_add_account(kBuilder, &code));
  ASSERT_EQ(ZARN_STATUS_OK, zarn_add_account(kAlice, &code));
  ASSERT_EQ(ZARN_STATUS_OK, zarn_set_default_account(kBuilder, &code));
  ASSERT_EQ(ZARN_STATUS_OK,
            zarn_authenticate(kBuilder, kBuilderPassword, config.constData(), &code))
      << zarn_last_error();
  ASSERT_EQ(ZARN_STATUS_OK,
            zarn_set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code))
      << zarn_last_error();

  EXPECT_EQ(names(listedAccounts()),
            (QStringList{QStringLiteral("alice"), QStringLiteral("builder")}));
  EXPECT_TRUE(listedAccount(kBuilder).value(QStringLiteral("default")).toBool());
  EXPECT_TRUE(listedAccount(kBuilder).value(QStringLiteral("is_persisted")).toBool());
  EXPECT_FALSE(listedAccount(kAlice).value(QStringLiteral("default")).toBool());

  ASSERT_EQ(ZARN_STATUS_OK, zarn_forget_persisted_pw(kBuilder, &code));
  EXPECT_FALSE(listedAccount(kBuilder).value(QStringLiteral("is_persisted")).toBool());
  ASSERT_EQ(ZARN_STATUS_OK, zarn_remove_account(kAlice, &code));
  EXPECT_EQ(names(listedAccounts()), QStringList{QStringLiteral("builder")});
}

struct RefusedAccountCall {
  const char* label;
  std::function<int(int*)> call;
  unsigned code;
};

// The codes are the C++ interface's; the cause comes with them.
TEST_F(CInterface, AccountRefusalsCarryTheirCodeAndCause) {
  int code = -1;
  ASSERT_EQ(ZARN_STATUS_OK, zarn_add_account(kBuilder, &code));
  const RefusedAccountCall cases[] = {
      {"taken", [](int* c) { return zarn_add_account(kBuilder, c); },
       ZARN_CODE_USER_ALREADY_EXISTS},
      {"unknown", [](int* c) { return zarn_set_default_account(kCarol, c); },
       ZARN_CODE_USER_NOT_FOUND},
      {"null name", [](int* c) { return zarn_remove_account(nullptr, c); },
       ZARN_CODE_VALIDATION_FAILED},
      {"no default",
       [this](int* c) { return zarn_authenticate(kBuilder, "x", config.constData(), c); },
       ZARN_CODE_ACCOUNT_ERROR},
  };
  for (const RefusedAccountCall& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ZARN_STATUS_FAILED, c.call(&code));
    EXPECT_EQ(c.code, codeBits(code)) << std::hex << code;
    EXPECT_STRNE("", zarn_last_error());
  }
}

struct QueryCase {
  const char* label;
  std::function<int(const char*, char**, int*)> c;
  std::function<int(const char*, char**, int*)> cpp;
};

// One implementation behind both interfaces: the same call gives the same
// document.
TEST_F(CInterface, QueriesGiveWhatTheCppInterfaceGives) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QueryCase cases[] = {
      {"identity", zarn_get_identity, ZARN::get_identity},
      {"permissions", zarn_fetch_user_permissions, ZARN::fetch_user_permissions},
      {"kvb permissions", zarn_kvb_fetch_user_permissions,
       [](const char* path, char** out, int* code) {
         return KVB::fetch_user_permissions(out, path, code);
       }},
      {"requests",
       [](const char* path, char** out, int* code) {
         return zarn_fetch_requests(path, "{}", out, code);
       },
       [](const char* path, char** out, int* code) {
         return ZARN::fetch_requests("{}", path, out, code);
       }},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.label);
    char* fromC = nullptr;
    char* fromCpp = nullptr;
    int code = -1;
    EXPECT_EQ(ZARN_STATUS_OK, c.c(config.constData(), &fromC, &code)) << zarn_last_error();
    EXPECT_EQ(ZARN_CODE_OK, codeBits(code));
    EXPECT_EQ(0, c.cpp(config.constData(), &fromCpp, &code));
    const QJsonDocument fromCDocument = QJsonDocument::fromJson(taken(fromC));
    EXPECT_FALSE(fromCDocument.isNull());
    EXPECT_EQ(fromCDocument, QJsonDocument::fromJson(taken(fromCpp)));
  }
}

TEST_F(CInterface, NullArgumentsAreInvalidInputAndSendNothing) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();
  char* out = nullptr;
  int code = -1;
  EXPECT_EQ(ZARN_STATUS_FAILED, zarn_get_identity(nullptr, &out, &code));
  EXPECT_EQ(ZARN_CODE_INVALID_INPUT, codeBits(code));
  EXPECT_EQ(ZARN_STATUS_FAILED, zarn_fetch_request_id(config.constData(), nullptr, &out, &code));
  EXPECT_EQ(ZARN_CODE_INVALID_INPUT, codeBits(code));
  EXPECT_EQ(ZARN_STATUS_FAILED, zarn_sign_binary(config.constData(), kSha256.guid, nullptr, nullptr,
                                                 nullptr, 0, &out, "f", 0, &code));
  EXPECT_EQ(ZARN_CODE_NULL_DATA_POINTER, codeBits(code));
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(ZARN_STATUS_FAILED, zarn_get_identity(config.constData(), &out, nullptr));
}

TEST(CInterfaceHelpers, CodeMessagesAreTheTableOfTheLibrary) {
  EXPECT_STREQ("OK", zarn_code_message(0));
  EXPECT_STREQ("Operation failed as a result of invalid input",
               zarn_code_message(static_cast<int>(ZARN_CODE_INVALID_INPUT)));
  EXPECT_STREQ("Authentication needed",
               zarn_code_message(static_cast<int>(ZARN_CODE_AUTHENTICATION_NEEDED)));
  EXPECT_STREQ("Internal error in signing library. See log for details.",
               zarn_code_message(static_cast<int>(ZARN_CODE_INTERNAL_ERROR)));
  EXPECT_STREQ("General signing error",
               zarn_code_message(static_cast<int>(ZARN_CODE_ALLOCATION_FAILED)));
  EXPECT_STREQ("General signing error", zarn_code_message(0x12345678));
}

TEST(CInterfaceHelpers, VersionIsTheProjects) { EXPECT_STREQ(ZARN_TEST_VERSION, zarn_version()); }

TEST(CInterfaceHelpers, FreeIgnoresNull) { zarn_free(nullptr); }

}  // namespace
}  // namespace zarn::test
