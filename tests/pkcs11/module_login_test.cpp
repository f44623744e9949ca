// C_Login: the token asks for a login unless its account has a persisted
// password; the PIN is the account's password, and keys that had to wait
// for the login appear after it.
#include <sys/wait.h>
#include <unistd.h>

#include "host_account.h"
#include "module_host.h"
#include "pkcs11_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using devdata::kDeskAudit;
using devdata::kSha256;
using devdata::kSha384;

// Counts the recorded requests to the token endpoint since the log was last cleared. Requests from
// the fixture's own set-up may be among them, so the tests compare a count taken before a login
// with one taken after it.
int tokenRequests(DevServer& server) {
  int count = 0;
  for (const RecordedRequest& request : server.requests())
    if (request.path == server.tokenPath()) ++count;
  return count;
}

// Copies the PIN because C_Login takes a pointer to non-const bytes. The length leaves out the
// terminating zero, as PKCS#11 PINs are counted, not terminated. Within this unnamed namespace the
// name hides zarn::test::logIn, which therefore has to be called with its full qualification.
CK_RV logIn(ModuleHost& host, CK_SESSION_HANDLE session, const char* pin) {
  QByteArray text(pin);
  return host.f()->C_Login(session, CKU_USER, bytes(text), static_cast<CK_ULONG>(text.size()));
}

// Reads the flag afresh from slot 0 on each call, since it depends on the state of the account.
// The module must be initialized: a failing C_GetTokenInfo gives false, just like a token that
// needs no login.
bool loginRequired(ModuleHost& host) {
  CK_TOKEN_INFO info{};
  return host.f()->C_GetTokenInfo(0, &info) == CKR_OK && (info.flags & CKF_LOGIN_REQUIRED) != 0;
}

using LoggedIn = Pkcs11Session;

TEST_F(LoggedIn, PinIsThePasswordOfAnAccountWithoutAPersistedOne) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  EXPECT_TRUE(loginRequired(host));
  const CK_SESSION_HANDLE session = host.openSession();
  EXPECT_EQ(logIn(host, session, "wrong-pass"), static_cast<CK_RV>(CKR_PIN_INCORRECT));
  // Taken after the wrong PIN, so that whatever the failed attempt sent is left out and the
  // difference belongs to the successful login alone.
  const int before = tokenRequests(server());
  EXPECT_EQ(logIn(host, session, devdata::kBuilderPassword), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(tokenRequests(server()), before + 1);
  EXPECT_FALSE(moduleLog().contains(QLatin1String(devdata::kBuilderPassword)));
  CK_SESSION_INFO info{};
  ASSERT_EQ(host.f()->C_GetSessionInfo(session, &info), static_cast<CK_RV>(CKR_OK));
  // The login moves the session from its public state to the user state; it is the read-only
  // variant because the session was not opened for writing.
  EXPECT_EQ(info.state, static_cast<CK_STATE>(CKS_RO_USER_FUNCTIONS));
  // The login state is what decides here: a PIN that is not the password gets
  // CKR_USER_ALREADY_LOGGED_IN, not CKR_PIN_INCORRECT.
  EXPECT_EQ(logIn(host, session, "again"), static_cast<CK_RV>(CKR_USER_ALREADY_LOGGED_IN));
  EXPECT_EQ(host.f()->C_Logout(session), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.f()->C_Logout(session), static_cast<CK_RV>(CKR_USER_NOT_LOGGED_IN));
  // The token knows only the normal user. The security officer is turned down for the user type,
  // so an absent PIN of length 0 does not matter.
  EXPECT_EQ(host.f()->C_Login(session, CKU_SO, nullptr, 0),
            static_cast<CK_RV>(CKR_USER_TYPE_INVALID));
}

TEST_F(LoggedIn, PersistedPasswordNeedsNoLoginAndItsPinIsIgnored) {
  int code = 0;
  const QByteArray client = server().configPath().toUtf8();
  // The password has to be stored before C_Initialize and through the same client configuration
  // the test server uses, so that the module finds it for the builder account.
  ASSERT_EQ(zarn_set_persisted_pw(devdata::kBuilder, devdata::kBuilderPassword, client.constData(),
                                  &code),
            0);
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  EXPECT_FALSE(loginRequired(host));
  const CK_SESSION_HANDLE session = host.openSession();
  const int before = tokenRequests(server());
  EXPECT_EQ(logIn(host, session, "anything"), static_cast<CK_RV>(CKR_OK));
  // An unchanged count shows that "anything" was accepted without being tried as a password:
  // checking it would have taken a token request.
  EXPECT_EQ(tokenRequests(server()), before);
}

// An outage must not look like a wrong PIN, or a tool would ask the user for another one. The
// correct password is used, so the 503 is the only possible cause of the failure.
TEST_F(LoggedIn, UnreachableServiceAtLoginIsADeviceError) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE session = host.openSession();
  ASSERT_TRUE(loginRequired(host));
  const ScopedEnv quick("ZARN_RETRY_DELAY_MS", "0");  // the library's retries, without waits
  // Added only after C_Initialize and the flag check, so that these run against a working service
  // and the fault meets nothing but the login.
  server().addFault({{"listener", "auth"}, {"kind", "status"}, {"status", 503}, {"always", true}});
  EXPECT_EQ(logIn(host, session, devdata::kBuilderPassword), static_cast<CK_RV>(CKR_DEVICE_ERROR));
}

class WithoutToken : public Pkcs11Session {
 protected:
  // GoogleTest constructs the fixture before it calls SetUp, so the flag already has its value
  // when the base class sets up the account.
  WithoutToken() { authenticateBuilder_ = false; }
};

TEST_F(WithoutToken, PinBecomesThePasswordOnceTheServiceAsksForIt) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE session = host.openSession();
  // The key is configured by GUID with a certificate file, so its object exists before any login.
  // The same handle is used again after the login and must stay valid across it.
  const CK_OBJECT_HANDLE key = host.object(session, CKO_PRIVATE_KEY, "release");
  const QByteArray data("image");

  // Without a token or a password the signing attempt has to end in CKR_USER_NOT_LOGGED_IN, the
  // code that tells a PKCS#11 application to call C_Login and try again.
  EXPECT_EQ(host.sign(session, key, Mechanism::plain(CKM_SHA256_RSA_PKCS), data).rv,
            static_cast<CK_RV>(CKR_USER_NOT_LOGGED_IN));
  EXPECT_TRUE(loginRequired(host));
  EXPECT_EQ(logIn(host, session, "wrong-pass"), static_cast<CK_RV>(CKR_PIN_INCORRECT));
  EXPECT_EQ(logIn(host, session, devdata::kBuilderPassword), static_cast<CK_RV>(CKR_OK));
  const SignOutput out = host.sign(session, key, Mechanism::plain(CKM_SHA256_RSA_PKCS), data);
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", data, out.signature));
}

// Covers both kinds of key in one configuration: "release" is described by a search that only the
// server can answer, while "offline" has its GUID and certificate at hand.
TEST_F(WithoutToken, KeysTheServerMustNameWaitForTheLogin) {
  const QString config =
      writeModuleConfig(keyBySearch(QStringLiteral("release"), kSha256) +
                        keyByGuid(QStringLiteral("offline"), kSha384, certificateFile(kSha384)));
  ModuleHost host;
  // A key that cannot be resolved yet must not make C_Initialize fail, or the application would
  // never get as far as the login that resolves it.
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  const CK_SESSION_HANDLE session = host.openSession();
  EXPECT_EQ(host.object(session, CKO_PRIVATE_KEY, "release"), 0u);
  EXPECT_NE(host.object(session, CKO_PRIVATE_KEY, "offline"), 0u);
  EXPECT_TRUE(moduleLog().contains(
      QStringLiteral("key \"release\" appears once the account has logged in")));
  EXPECT_TRUE(loginRequired(host));

  ASSERT_EQ(logIn(host, session, devdata::kBuilderPassword), static_cast<CK_RV>(CKR_OK))
      << moduleLog().toStdString();
  // Looked up again in the same session: the earlier search gave 0, and the object has to appear
  // without a new C_Initialize or C_OpenSession.
  const CK_OBJECT_HANDLE key = host.object(session, CKO_PRIVATE_KEY, "release");
  ASSERT_NE(key, 0u);
  const SignOutput out =
      host.sign(session, key, Mechanism::withPss(CKM_SHA256_RSA_PKCS_PSS), "image");
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kSha256, Padding::Pss, "SHA256", "image", out.signature));
}

// ACCOUNT_NAME signs as that account, not as the default one: only alice
// signs with desk-audit.
TEST_F(LoggedIn, AccountNameChoosesTheAccount) {
  ASSERT_TRUE(zarn::test::logIn(devdata::kAlice, devdata::kAlicePassword, server().configPath()));
  int code = 0;
  // Set after alice's login, so that builder is the default in the second pass whatever that login
  // did to the default account.
  ASSERT_EQ(zarn_set_default_account(devdata::kBuilder, &code), 0);
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir().toUtf8());
  const QString keys = keyByGuidWithFetchedKey(QStringLiteral("audit"), kDeskAudit);

  for (const bool asAlice : {true, false}) {
    SCOPED_TRACE(asAlice ? "ACCOUNT_NAME = alice" : "the default account, builder");
    // Each pass has a host of its own, because the account is chosen by the configuration handed
    // to C_Initialize.
    ModuleHost host;
    ASSERT_EQ(host.initialize(writeModuleConfig(
                  keys, asAlice ? QStringLiteral("ACCOUNT_NAME = alice\n") : QString())),
              static_cast<CK_RV>(CKR_OK))
        << moduleLog().toStdString();
    const CK_SESSION_HANDLE session = host.openSession();
    const SignOutput out = host.sign(session, host.object(session, CKO_PRIVATE_KEY, "audit"),
                                     Mechanism::plain(CKM_SHA384_RSA_PKCS), "report");
    if (asAlice) {
      ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
      EXPECT_TRUE(verifies(kDeskAudit, Padding::Pkcs1v15, "SHA384", "report", out.signature));
    } else {
      // The refusal comes from the signing itself: a key missing from the token would have given
      // an invalid handle and CKR_KEY_HANDLE_INVALID instead.
      EXPECT_EQ(out.rv, static_cast<CK_RV>(CKR_FUNCTION_FAILED));
    }
  }
}

// A child process calls C_Initialize again and signs; the parent's module
// goes on as before.
TEST_F(LoggedIn, ForkedChildInitializesAgainAndSigns) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE parentSession = host.openSession();
  // Makes sure the parent's module is initialized and has its key in use before the fork, so that
  // the child inherits a copy of a live state.
  ASSERT_NE(host.object(parentSession, CKO_PRIVATE_KEY, "release"), 0u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child has to leave through _exit on every path. Returning would let it carry on with the
  // remaining tests and run the parent's exit handlers a second time. The codes 2 to 7 name the
  // step that failed.
  if (child == 0) {
    // No test macros here: the child reports through its exit status.
    CK_ULONG count = 0;
    // Although the child's memory is a copy of the initialized parent, the module must report
    // itself as not initialized there, as PKCS#11 asks after a fork.
    if (host.f()->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_CRYPTOKI_NOT_INITIALIZED) _exit(2);
    if (host.initialize(config) != CKR_OK) _exit(3);
    CK_SESSION_HANDLE session = 0;
    if (host.f()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
      _exit(4);
    const SignOutput out = host.sign(session, host.object(session, CKO_PRIVATE_KEY, "release"),
                                     Mechanism::plain(CKM_SHA256_RSA_PKCS), "from the child");
    if (out.rv != CKR_OK) _exit(5);
    if (!verifies(kSha256, Padding::Pkcs1v15, "SHA256", "from the child", out.signature)) _exit(6);
    _exit(host.finalize() == CKR_OK ? 0 : 7);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WEXITSTATUS has a meaning only for a normal exit, so a child killed by a signal is caught here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << moduleLog().toStdString();

  // Uses the session opened before the fork: neither the child's C_Initialize nor its C_Finalize
  // may have disturbed the parent's sessions, keys or login state.
  const SignOutput out =
      host.sign(parentSession, host.object(parentSession, CKO_PRIVATE_KEY, "release"),
                Mechanism::plain(CKM_SHA256_RSA_PKCS), "from the parent");
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK));
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", "from the parent", out.signature));
}

}  // namespace
}  // namespace zarn::test
