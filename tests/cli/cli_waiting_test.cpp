// Waiting and flaky networks: sign --wait, request --wait, --timeout, and
// exit status 4 for a server that could not be reached.
#include <QJsonArray>

#include "cli_test.h"

namespace zarn::test {
namespace {

// `extra` is a copy, so it can be filled in here. The two inserts come last and replace a
// "listener" or "kind" already in it, so the arguments win.
QJsonObject fault(const char* listener, const char* kind, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("listener"), QLatin1String(listener));
  extra.insert(QStringLiteral("kind"), QLatin1String(kind));
  return extra;
}

// `always` picks both the key and its value, so a fault carries either "always": true or "times":
// 2, not both. statusFault(503, false) gives listener "signing", kind "status", status 503 and
// times 2; a test below counts on that 2. The message in the body is what BusyServerIsFour expects
// to see after "server message: ".
QJsonObject statusFault(int status, bool always) {
  QJsonObject extra{{"status", status}, {"body", QJsonObject{{"message", "scripted"}}}};
  extra.insert(always ? QStringLiteral("always") : QStringLiteral("times"),
               always ? QJsonValue(true) : QJsonValue(2));
  return fault("signing", "status", extra);
}

// The fault is added once the login is over, so it can only meet the command under test. The
// setups below keep this order: first the state, then the trouble.
void signingHangsOnce(CliTest& test) {
  loggedInAsBuilder(test);
  test.server_.addFault(fault("signing", "hang"));
}

void signingBusy(CliTest& test) {
  loggedInAsBuilder(test);
  test.server_.addFault(statusFault(503, true));
}

void signingRefuses(CliTest& test) {
  loggedInAsBuilder(test);
  test.server_.addFault(statusFault(403, true));
}

void signingTooManyRequests(CliTest& test) {
  loggedInAsBuilder(test);
  test.server_.addFault(statusFault(429, true));
}

// Nothing listens on port 1 of the loopback address.
void signingServerDown(CliTest& test) {
  loggedInAsBuilder(test);
  // Only runs after this call get the new address, because ZarnProcess passes the configuration to
  // each run anew. The login above still used the old one.
  test.zarn_.setConfig(
      test.server_.writeConfig({{QStringLiteral("SIGNING_SERVER_URL"),
                                 QStringLiteral("https://127.0.0.1:1/zarn/api/v2/")}}));
}

// The server's certificate is checked against a CA that did not sign it.
void otherCa(CliTest& test) {
  loggedInAsBuilder(test);
  // Swapped in after the login, so the mismatch is first met by the command of the case.
  test.zarn_.setConfig(test.server_.writeConfig(
      {{QStringLiteral("SERVER_CERT"), test.server_.dir() + QStringLiteral("/other-ca.crt")}}));
}

void authHangsOnce(CliTest& test) {
  // Only the account is added here, since the login itself is the command that has to hit the
  // hang. When ASSERT_EQ fails it leaves just this function, and the fault is then not added.
  ASSERT_EQ(test.zarn_.run({"account", "add", "builder"}).exitCode, 0);
  test.server_.addFault(fault("auth", "hang"));
}

void pendingThenBusyTwice(CliTest& test) {
  pendingRequest(test);
  // The request exists before the server turns busy, so posting it is not disturbed. The two busy
  // answers fall on the looks of `request --wait`, which has to outlast them.
  test.server_.addFault(statusFault(503, false));
}

void pendingThenBusy(CliTest& test) {
  pendingRequest(test);
  test.server_.addFault(statusFault(503, true));
}

class WaitingCaseTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(WaitingCaseTest, ExitStatusMessagesAndWire) { runCase(GetParam()); }

// The braces are placeholders that are still unfilled here: this list is built before any fixture,
// and so before the server's data is read.
const QStringList kSignAsync{"sign", "{file}", "--guid", "{guid:fw-async}"};

QStringList identityWith(const QStringList& extra) { return QStringList{"identity"} + extra; }

// Fields are matched by position: a skipped one is written {} when a later one is needed, and
// trailing ones are left off. Two waits that run out end differently: SignWaitGivesUpAtItsTimeout
// last saw a pending request and gives 2, while RequestWaitGivesUpOnAServerStillBusy met only 503
// and gives 4. The latter's 0.3 s with a look every 0.05 s leaves room for about six looks.
// TimeoutBeyondADay passes 86401, one second more than 24 * 3600 = 86400.
INSTANTIATE_TEST_SUITE_P(
    Waiting, WaitingCaseTest,
    ::testing::Values(
        // sign --wait: one step from the file to the signature.
        CliCase{"SignWaitResolves",
                loggedInAsBuilder,
                kSignAsync + QStringList{"--wait", "--poll-interval", "0.01"},
                0,
                {},
                Wire::SignPost,
                {"\"resolved\"", "\"signature\""},
                {},
                {},
                {"pending"}},
        CliCase{"SignWaitGivesUpAtItsTimeout",
                loggedInAsBuilder,
                kSignAsync + QStringList{"--wait", "--wait-timeout", "0"},
                2,
                {"is still pending after ", "zarn request "},
                Wire::SignPost,
                {"\"pending\""}},
        CliCase{"SeveralFilesWaitToo",
                loggedInAsBuilder,
                {"sign", "{file}", "{file}", "--guid", "{guid:fw-async}", "--wait",
                 "--poll-interval", "0.01"},
                0,
                {},
                Wire::Any,
                {"\"status\":\"signed\""},
                {},
                {},
                {"pending"}},
        CliCase{"RequestWithoutWaitIsPending",
                pendingRequest,
                {"request", "{request}"},
                2,
                {"zarn request {request} --wait"},
                Wire::Any,
                {"\"pending\""}},
        // request --wait rides out a server that is busy for a while...
        CliCase{"RequestWaitRetriesABusyServer",
                pendingThenBusyTwice,
                {"request", "{request}", "--wait", "--poll-interval", "0.01"},
                0,
                {},
                Wire::Any,
                {"\"resolved\""}},
        // ... and gives up at its own timeout, saying so.
        CliCase{
            "RequestWaitGivesUpOnAServerStillBusy",
            pendingThenBusy,
            {"request", "{request}", "--wait", "--wait-timeout", "0.3", "--poll-interval", "0.05"},
            4,
            {"gave up on request {request} after 0.", "0x00030000", "503",
             "'zarn request {request} --wait' resumes the wait"}},
        // --timeout bounds each request of every server command.
        CliCase{"HungServerTimesOut",
                signingHangsOnce,
                identityWith({"--timeout", "0.5"}),
                4,
                {"identity failed: 0x00030000", "timed out"}},
        CliCase{"TimeoutBeforeTheCommand",
                signingHangsOnce,
                {"--timeout", "0.5", "identity"},
                4,
                {"timed out"}},
        CliCase{"LoginTimesOut",
                authHangsOnce,
                {"account", "login", "builder", "--timeout", "0.5"},
                4,
                {"account login failed: 0x00030000", "timed out"},
                Wire::Any,
                {},
                "builder-pass\n",
                {},
                {"incorrect user name or password"}},
        CliCase{"SignTimesOut",
                signingHangsOnce,
                {"sign", "{file}", "--guid", "{guid:fw-release-sha256}", "--timeout", "0.5"},
                4,
                {"sign failed: 0x00030000", "timed out"}},
        // Bad values never reach the library.
        CliCase{"TimeoutZero",
                loggedInAsBuilder,
                identityWith({"--timeout", "0"}),
                1,
                {"--timeout takes a number of seconds, more than 0", "not '0'"},
                Wire::NoRequest},
        CliCase{"TimeoutNegative",
                loggedInAsBuilder,
                identityWith({"--timeout=-1"}),
                1,
                {"--timeout takes a number of seconds"},
                Wire::NoRequest},
        CliCase{"TimeoutNotANumber",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:fw-release-sha256}", "--timeout", "soon"},
                1,
                {"not 'soon'"},
                Wire::NoRequest},
        CliCase{"TimeoutBeyondADay",
                loggedInAsBuilder,
                identityWith({"--timeout", "86401"}),
                1,
                {"at most 86400"},
                Wire::NoRequest},
        CliCase{"TimeoutNotFinite",
                loggedInAsBuilder,
                identityWith({"--timeout", "inf"}),
                1,
                {"--timeout takes a number of seconds"},
                Wire::NoRequest},
        CliCase{"BadTimeoutBeforeTheCommand",
                loggedInAsBuilder,
                {"--timeout", "never", "identity"},
                1,
                {"not 'never'"},
                Wire::NoRequest},
        CliCase{"WaitTimeoutNegative",
                pendingRequest,
                {"request", "{request}", "--wait", "--wait-timeout", "-1"},
                1,
                {"--wait-timeout takes seconds"},
                Wire::NoRequest},
        CliCase{"PollIntervalZero",
                loggedInAsBuilder,
                kSignAsync + QStringList{"--wait", "--poll-interval", "0"},
                1,
                {"--poll-interval takes a positive number"},
                Wire::NoRequest},
        // Exit status 4 where trying again may help, 1 where it cannot.
        CliCase{"BusyServerIsFour",
                signingBusy,
                identityWith({}),
                4,
                {"0x00030000 Communication problem", "503", "server message: scripted"}},
        CliCase{"TooManyRequestsIsFour", signingTooManyRequests, identityWith({}), 4, {"429"}},
        CliCase{"ServerDownIsFour",
                signingServerDown,
                identityWith({}),
                4,
                {"0x00030000", "Couldn't connect"}},
        CliCase{"RefusalIsOne", signingRefuses, identityWith({}), 1, {"0x00030000", "403"}},
        CliCase{"UnknownOperationIsOne",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "00000000-0000-4000-8000-000000000000"},
                1,
                {"404", "Unknown sign operation"},
                Wire::NoSignPost},
        CliCase{"WrongCertificateAuthorityIsOne",
                otherCa,
                identityWith({}),
                1,
                {"0x00030000", "cause: "}}),
    caseName);

// Adds exact request counts, for behaviour that the exit status and messages alone would not show.
// Each test clears the recorded requests after its setup, so a count covers just the run under
// test.
class WaitingTest : public CliTest {
 protected:
  // The requests on the signing listener of this method whose path holds text.
  int signingRequests(const char* method, const QString& text) const {
    int count = 0;
    for (const RecordedRequest& request : server_.requests()) {
      // The result of the whole && chain adds 1 or 0. The path test is a substring match and an
      // empty text matches every path, so callers need to pass a real request id.
      count += request.listener == QLatin1String("signing") &&
               request.method == QLatin1String(method) && request.path.contains(text);
    }
    return count;
  }
};

// A wait looks again after a refusal no time can mend: it ends at once.
TEST_F(WaitingTest, RequestWaitStopsAtARefusal) {
  pendingRequest(*this);
  server_.clearRequests();
  // The 404 is repeated without end, so a command that looked again would get the same answer and
  // push the count below past 1.
  server_.addFault(statusFault(404, true));

  // 60 s of waiting with 0.01 s between looks leaves room for many of them, so a single look shows
  // that the refusal ended the wait, not the timeout.
  const ZarnResult result =
      zarn_.run({"request", request_, "--wait", "--poll-interval", "0.01", "--wait-timeout", "60"});

  EXPECT_EQ(result.exitCode, 1) << result.err.constData();
  EXPECT_TRUE(result.err.contains("404")) << result.err.constData();
  EXPECT_EQ(signingRequests("GET", request_), 1);
}

// Each busy answer is looked at again; the request is then followed to its end.
TEST_F(WaitingTest, RequestWaitLooksAgainAfterEachBusyAnswer) {
  pendingRequest(*this);
  server_.clearRequests();
  server_.addFault(statusFault(503, false));  // twice

  // The test environment sets ZARN_RETRY_ATTEMPTS to 1, so each look is a single GET. With more
  // attempts one look could swallow both busy answers, and the test would no longer show that the
  // wait itself came back.
  const ZarnResult result = zarn_.run({"request", request_, "--wait", "--poll-interval", "0.01"});

  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  // Two busy answers, two "pending" ones, then the resolved request.
  EXPECT_EQ(signingRequests("GET", request_), 5);
}

// A sign request is never sent twice: a failed post ends the command, with
// or without --wait.
TEST_F(WaitingTest, AFailedSignPostIsNotRepeated) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("once"));
  server_.clearRequests();
  // Limited to POST, so other requests to the signing listener still get through and the failure
  // falls on the sign request. With "always", a second post could not succeed and hide the first
  // failure behind exit status 0.
  server_.addFault(
      fault("signing", "status", {{"method", "POST"}, {"status", 503}, {"always", true}}));

  const ZarnResult result = zarn_.run({"sign", file, "--guid", data_.operation("fw-async").guid,
                                       "--wait", "--poll-interval", "0.01"});

  EXPECT_EQ(result.exitCode, 4) << result.err.constData();
  EXPECT_EQ(signPosts(), 1);
}

// sign --wait posts once and follows the request; the signature is good.
TEST_F(WaitingTest, SignWaitPostsOnceAndWritesAVerifiedSignature) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("approved later"));
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("app.sig"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("key.der"));
  server_.clearRequests();

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", data_.operation("fw-async").guid, "--wait",
                 "--poll-interval", "0.01", "--signature-out", signature, "--public-key-out", key});

  // The checks below need the command's output and the two files it writes, so a failed run has to
  // stop the test here.
  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_EQ(signPosts(), 1);
  // The id comes from the command's own output, because this test does not call pendingRequest and
  // sets up no request_ to look for.
  const QString id = signRequest(result.out).value("id").toString();
  EXPECT_EQ(signingRequests("GET", id), 3);  // pending twice, then resolved
  std::string why;
  // Exit status 0 does not show that the signature fits, so the written files are checked against
  // the bytes of app.bin. `why` carries the explanation into the failure message.
  EXPECT_TRUE(opensslVerifies(key, signature, file, QStringLiteral("sha256"), false, &why)) << why;
}

}  // namespace
}  // namespace zarn::test
