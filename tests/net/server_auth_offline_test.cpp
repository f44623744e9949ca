// Authentication decisions that are taken before or without a reply: the
// servers point to a closed loopback port.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "server_api_harness.h"

namespace zarn {
namespace {

// Starts each test with an account that has neither token nor password; a test adds just the
// credential it is about. The capture is shared by the whole test, so its checks cover everything
// logged since it was created.
class ServerAuthOffline : public ::testing::Test, public test::ServerApiHarness {
 protected:
  void SetUp() override {
    wire(QStringLiteral("https://127.0.0.1:1/api/"));
    // wire() stores a token for "alice". Left in place, it would be used at once and the decisions
    // tested here would not be reached.
    accounts_.tokens.clear();
  }
  test::LogCapture capture_;
};

// The password is the fallback for a missing token. With neither, the call ends before an address
// is logged.
TEST_F(ServerAuthOffline, NoTokenAndNoPasswordNeedsAuthentication) {
  EXPECT_EQ(api_.queryIdentity(), AuthenticationNeeded);
  EXPECT_TRUE(
      capture_.contains(QStringLiteral(R"(No password available for user. Auth needed. "alice")")));
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("Request address")));
}

// A lookup that fails is not the same as a lookup that finds nothing: it must not end in
// AuthenticationNeeded, which would send the user to log in again.
TEST_F(ServerAuthOffline, UnreadableStoreFailsBeforeSending) {
  accounts_.failLookups = true;
  EXPECT_EQ(api_.queryIdentity(), AccountStorageCorrupted);
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("Request address")));
}

TEST_F(ServerAuthOffline, TokenRequestGoesToTheAuthServerAndEmptiesThePassword) {
  QString password = QStringLiteral("s3cret-pw");
  EXPECT_EQ(api_.requestToken(QStringLiteral("alice"), password), CommunicationError);
  // The password is passed by reference and emptied even though the request failed, so a caller
  // that wants to try again must supply it anew.
  EXPECT_TRUE(password.isEmpty());
  EXPECT_TRUE(capture_.contains(
      QStringLiteral(R"(Request address "https://127.0.0.1:1/auth/v2/oauth/token")")));
  EXPECT_TRUE(capture_.contains(QStringLiteral(
      R"(Sending POST request with content: "grant_type=client_credentials&scope=none")")));
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("s3cret-pw")));
  // The Basic header carries the credentials in Base64, where a search for the plain password
  // would not find them.
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("YWxpY2U6czNjcmV0LXB3")));  // alice:s3cret-pw
}

TEST_F(ServerAuthOffline, PersistedPasswordIsUsedForAMissingTokenAndNeverLogged) {
  accounts_.passwords.insert(QStringLiteral("alice"), QStringLiteral("s3cret-pw"));
  // CommunicationError instead of AuthenticationNeeded shows that the password was found and a
  // token request was tried.
  EXPECT_EQ(api_.queryIdentity(), CommunicationError);
  EXPECT_TRUE(capture_.contains(QStringLiteral(R"(Could not fetch auth token for user "alice")")));
  EXPECT_FALSE(capture_.anyContains(QStringLiteral("s3cret-pw")));
}

TEST_F(ServerAuthOffline, EmptyCredentialsAreRefused) {
  QString password;
  EXPECT_EQ(api_.requestToken(QStringLiteral("alice"), password), AccountError);
  password = QStringLiteral("pw");
  EXPECT_EQ(api_.requestToken(QString(), password), AccountError);
  // One line for each of the two calls: first the password is empty, then the user name.
  EXPECT_EQ(
      capture_.lines(log::Level::Error)
          .count(QStringLiteral("Username or password not provided unable to authenticate user")),
      2);
}

TEST_F(ServerAuthOffline, NullCommunicatorIsRefused) {
  EXPECT_EQ(api_.setCommunicator(nullptr), InternalError);
}

}  // namespace
}  // namespace zarn
