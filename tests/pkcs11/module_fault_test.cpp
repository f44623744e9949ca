// The stand-in server's faults end in an error, in bounded time, never in a
// signature that does not verify; a pending request is followed up to the
// bound and no further.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <string>

#include "module_host.h"
#include "pkcs11_session.h"

namespace zarn::test {
namespace {

using Clock = std::chrono::steady_clock;
using devdata::kAsync;
using devdata::kSha256;

// It is compared once the signing call has returned, and is set far above the short limits the
// tests configure (700 ms for a request, 400 ms for a pending one), so a slow machine does not
// fail the tests.
constexpr auto kBound = std::chrono::seconds(20);

// Fixture shared by the fault tests. The module is loaded when host_ is constructed, but session_
// stays 0 until start() has run, so each test calls start() before it signs.
class ModuleFaults : public Pkcs11Session {
 protected:
  // A key for the synchronous operation and one for the pending one.
  void start(const QString& topLevel = QString()) {
    const QString config =
        writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)) +
                              keyByGuidWithFetchedKey(QStringLiteral("async"), kAsync),
                          topLevel);
    // A failed ASSERT returns from start() alone, not from the test that called it, and then
    // session_ is still 0.
    ASSERT_EQ(host_.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
    session_ = host_.openSession();
    // Requests made during initialisation and while opening the session are dropped here, so the
    // counts in the tests cover just what signing sends.
    server().clearRequests();
  }

  // The key is looked up before the clock starts. The time covers the whole of ModuleHost::sign:
  // C_SignInit, the length query and the C_Sign that fills the buffer.
  SignOutput timedSign(const char* label, std::chrono::milliseconds& elapsed) {
    const CK_OBJECT_HANDLE key = host_.object(session_, CKO_PRIVATE_KEY, QByteArray(label));
    const auto start = Clock::now();
    SignOutput out = host_.sign(session_, key, Mechanism::plain(CKM_SHA256_RSA_PKCS), data_);
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return out;
  }

  // Counts by path prefix, so a GET for a request below the P4 signing path is included whatever
  // follows the prefix. Polls answered with an error count as well, which the failed-poll test
  // relies on.
  int requestPolls() {
    int polls = 0;
    for (const RecordedRequest& request : server().requests())
      if (request.method == QLatin1String("GET") &&
          request.path.startsWith(server().signingPath(QStringLiteral("P4"))))
        ++polls;
    return polls;
  }

  ModuleHost host_;
  CK_SESSION_HANDLE session_ = 0;
  const QByteArray data_ = QByteArray("firmware image 2.4.1");
};

struct FaultCase {
  const char* label;
  const char* fault;  // JSON; the sign post path is added
  CK_RV rv;
  // Searched for as a substring of the module log, so a shortened code such as "0x0003" accepts
  // any code that begins with those digits.
  const char* logged;
};

// googletest picks this up to print the parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.label; }

class ServerFault : public ModuleFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ServerFault, EndsInAnErrorWithItsCauseInBoundedTime) {
  const FaultCase& c = GetParam();
  // Set before start(), so that the variable is in place when C_Initialize runs. It keeps the
  // "Hang" case short, as nothing answers that request.
  const ScopedEnv timeout("ZARN_REQUEST_TIMEOUT_MS", "700");
  start();
  // Stops here when an ASSERT inside start() failed, as that only left the helper.
  if (HasFatalFailure()) return;
  // The row gives the kind of fault, and path and method narrow it to the sign post. For "Hang",
  // {"kind": "hang"} becomes a fault on POST to the P1 signing path, and requests to other paths
  // are answered as usual.
  QJsonObject fault = QJsonDocument::fromJson(c.fault).object();
  fault.insert(QStringLiteral("path"), server().signingPath(QStringLiteral("P1")));
  fault.insert(QStringLiteral("method"), QStringLiteral("POST"));
  server().addFault(fault);

  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("release", elapsed);

  // These are EXPECTs, so a wrong return value still lets the signature, time and log checks
  // report.
  EXPECT_EQ(out.rv, c.rv) << std::hex << out.rv;
  EXPECT_TRUE(out.signature.isEmpty());
  EXPECT_LT(elapsed, kBound);
  EXPECT_TRUE(moduleLog().contains(QString::fromLatin1(c.logged))) << moduleLog().toStdString();
}

// The label becomes the end of the test name, as in
// Table/ServerFault.EndsInAnErrorWithItsCauseInBoundedTime/Hang, so labels must be unique and hold
// only letters, digits or underscores. "FailedRequest" differs from the other rows: HTTP succeeds
// with 200 and the refusal is in the body, so its message is what the log must carry.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerFault,
    ::testing::Values(FaultCase{"CorruptSignature", R"({"kind": "corrupt_signature"})",
                                CKR_FUNCTION_FAILED, "0x00010012 Signature verification failed"},
                      FaultCase{"ForeignSignature", R"({"kind": "foreign_signature"})",
                                CKR_FUNCTION_FAILED, "0x00010012 Signature verification failed"},
                      FaultCase{"RefusedToken", R"({"kind": "refuse_token", "always": true})",
                                CKR_USER_NOT_LOGGED_IN, "0x00030003"},
                      FaultCase{"ServerError",
                                R"({"kind": "status", "status": 500, "body": {"message": "down"}})",
                                CKR_DEVICE_ERROR, "0x00030000"},
                      FaultCase{"Hang", R"({"kind": "hang"})", CKR_DEVICE_ERROR, "0x00030000"},
                      FaultCase{"NotJson", R"({"kind": "malformed_json"})", CKR_DEVICE_ERROR,
                                "0x0003"},
                      FaultCase{"FailedRequest",
                                R"({"kind": "status", "status": 200, "body": {"sign_request":
                      {"status": "failed", "message": "refused by the release policy"}}})",
                                CKR_FUNCTION_FAILED, "refused by the release policy"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST_F(ModuleFaults, RefusedTokenMakesTheTokenAskForALogin) {
  start();
  // Added after start(), because without a path and with "always" it would otherwise also meet the
  // requests made during initialisation.
  server().addFault({{"kind", "refuse_token"}, {"always", true}});
  std::chrono::milliseconds elapsed{};
  EXPECT_EQ(timedSign("release", elapsed).rv, static_cast<CK_RV>(CKR_USER_NOT_LOGGED_IN));
  CK_TOKEN_INFO info{};
  ASSERT_EQ(host_.f()->C_GetTokenInfo(0, &info), static_cast<CK_RV>(CKR_OK));
  // The flag is read after the refused signature, in the same initialised module, so it shows the
  // state that the refusal left behind.
  EXPECT_NE(info.flags & CKF_LOGIN_REQUIRED, 0u);
}

TEST_F(ModuleFaults, PendingRequestIsFollowedUntilItIsResolved) {
  start(QStringLiteral("POLL_INTERVAL_MS = 20\nPENDING_TIMEOUT_MS = 30000\n"));
  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("async", elapsed);
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kAsync, Padding::Pkcs1v15, "SHA256", data_, out.signature));
  EXPECT_EQ(signPosts().size(), 1u);
  // One GET for each answer that is still pending, plus the one that brings the result; were the
  // constant 2, there would be three. The single post shows that waiting does not submit the
  // request again.
  EXPECT_EQ(requestPolls(), devdata::kAsyncPendingPolls + 1);
}

TEST_F(ModuleFaults, PendingBeyondTheBoundFailsAtTheBound) {
  start(QStringLiteral("POLL_INTERVAL_MS = 50\nPENDING_TIMEOUT_MS = 400\n"));
  QJsonObject data = server().data();
  QJsonArray operations = data.value(QLatin1String("sign_operations")).toArray();
  // QJsonObject and QJsonArray are values, so op is a copy. It has to be assigned back through the
  // reference, and the array put back into data, before setData() passes the change on.
  for (QJsonValueRef operation : operations) {
    QJsonObject op = operation.toObject();
    if (op.value(QLatin1String("guid")).toString() == QLatin1String(kAsync.guid)) {
      // At one poll every 50 ms, 100000 pending answers would take about 5000 seconds, so the 400
      // ms bound is reached long before the request could resolve.
      op.insert(QStringLiteral("pending_polls"), 100000);
      operation = op;
    }
  }
  data.insert(QStringLiteral("sign_operations"), operations);
  server().setData(data);

  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("async", elapsed);
  EXPECT_EQ(out.rv, static_cast<CK_RV>(CKR_FUNCTION_FAILED));
  EXPECT_TRUE(out.signature.isEmpty());
  // The lower limit catches a module that gives up early, the upper one a module that goes on
  // waiting.
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  EXPECT_LT(elapsed, kBound);
  // The exact number depends on timing: 400 ms at 50 ms intervals leaves room for about eight
  // polls, fewer on a slow machine. Two are enough to show that polling was repeated.
  EXPECT_GE(requestPolls(), 2);
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("is still pending after 400 ms")))
      << moduleLog().toStdString();
}

// The sign post follows the library's retry policy: a 503 (the server took
// nothing) is sent again, and the signature comes.
TEST_F(ModuleFaults, TransientFailureOfTheSignPostIsRetried) {
  start();
  // Without "always" the fault does not persist, so the repeated post gets through.
  server().addFault({{"kind", "status"},
                     {"status", 503},
                     {"method", "POST"},
                     {"path", server().signingPath(QStringLiteral("P1"))}});
  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("release", elapsed);
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", data_, out.signature));
  // The post answered with 503 and the one that was accepted.
  EXPECT_EQ(signPosts().size(), 2u);
}

// A poll that fails for a passing cause, after the library's own attempts
// (one here), does not end a pending signature: the next poll comes.
TEST_F(ModuleFaults, FailedPollOfAPendingRequestIsAskedAgainWithinTheBound) {
  // With a single attempt the 503 reaches the module's own polling instead of being absorbed by a
  // retry in the library.
  const ScopedEnv attempts("ZARN_RETRY_ATTEMPTS", "1");
  start(QStringLiteral("POLL_INTERVAL_MS = 20\nPENDING_TIMEOUT_MS = 30000\n"));
  server().addFault({{"kind", "status"},
                     {"status", 503},
                     {"method", "GET"},
                     {"path", server().signingPath(QStringLiteral("P4"))}});
  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("async", elapsed);
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kAsync, Padding::Pkcs1v15, "SHA256", data_, out.signature));
  EXPECT_EQ(signPosts().size(), 1u);
  // One more than in the undisturbed run: the GET answered with 503 does not use up a pending
  // answer, so the pending polls and the resolving one still follow.
  EXPECT_EQ(requestPolls(), devdata::kAsyncPendingPolls + 2);
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("failed for now, asking again")))
      << moduleLog().toStdString();
  EXPECT_LT(elapsed, kBound);
}

// The library does not check the signature of a request it asks for by id;
// the module checks it against the token's key.
TEST_F(ModuleFaults, CorruptSignatureOfAPendingRequestIsCaughtByTheModule) {
  start(QStringLiteral("POLL_INTERVAL_MS = 20\n"));
  // "always" keeps the fault in place for each poll, since the signature comes only with the last
  // one.
  server().addFault({{"kind", "corrupt_signature"},
                     {"method", "GET"},
                     {"path", server().signingPath(QStringLiteral("P4"))},
                     {"always", true}});
  std::chrono::milliseconds elapsed{};
  const SignOutput out = timedSign("async", elapsed);
  EXPECT_EQ(out.rv, static_cast<CK_RV>(CKR_FUNCTION_FAILED));
  EXPECT_TRUE(out.signature.isEmpty());
  // The return value is the same as for a bad signature in the direct answer, so the log text
  // tells which check caught it.
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("does not verify with the token's public key")))
      << moduleLog().toStdString();
}

}  // namespace
}  // namespace zarn::test
