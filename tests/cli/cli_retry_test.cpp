// The command over a failing network: the exit status comes from the
// library's failure kind, --retries sets the attempts, and a batch rides
// out a server restart.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>

#include "cli_test.h"
#include "devserver.h"
#include "server_data.h"
#include "zarn_process.h"

namespace zarn::test {
namespace {

using Clock = std::chrono::steady_clock;

// Starts a server of its own with chosen options and leaves a logged-in default account behind, so
// that a test can go straight to faults or restarts. It does not build on CliTest, because the
// server's options have to reach the constructor.
class RetryCommand : public ::testing::Test {
 protected:
  // data_ reads data.json from the directory of server_, so the server must be constructed first.
  // Members are built in the order of their declaration, not of this list: keep server_ above
  // data_.
  explicit RetryCommand(DevServer::Options options = {})
      : server_(std::move(options)),
        data_(QDir(server_.dir()).filePath(QStringLiteral("data.json"))) {
    zarn_.setConfig(server_.configPath());
  }

  // The order is fixed: the account must exist before it can be the default or log in. The
  // password goes in through standard input, ended by a newline.
  void SetUp() override {
    const QByteArray password = data_.password(QStringLiteral("builder")).toUtf8() + '\n';
    ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
    ASSERT_EQ(zarn_.run({"account", "default", "builder"}).exitCode, 0);
    ASSERT_EQ(zarn_.run({"account", "login", "builder"}, password).exitCode, 0);
    // Setup has made requests of its own; clearing them lets requestsOn() count only what the test
    // causes.
    server_.clearRequests();
  }

  // Counts the recorded requests that reached one listener; the comparison yields true or false,
  // which adds 1 or 0.
  int requestsOn(const char* listener) const {
    int seen = 0;
    for (const RecordedRequest& request : server_.requests())
      seen += request.listener == QLatin1String(listener);
    return seen;
  }

  DevServer server_;
  ServerData data_;
  ZarnProcess zarn_;
};

// One way for the network to fail and what must come of it. signingRequests counts attempts, the
// first one included, so it shows whether a retry took place where the exit status alone could
// not.
struct ExitCase {
  const char* name;
  const char* fault;  // on the signing listener
  QStringList args;
  int exitCode;
  int signingRequests;
};

// GoogleTest finds this by its name and prints the row's name for a parameter, instead of a dump
// of the struct's bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ExitStatus : public RetryCommand, public ::testing::WithParamInterface<ExitCase> {};

// Installs the fault, runs the command once and checks both the exit status and the number of
// attempts.
TEST_P(ExitStatus, ComesFromTheKindAndRetriesFromTheOption) {
  const ExitCase& c = GetParam();
  QJsonObject fault = QJsonDocument::fromJson(c.fault).object();
  // Added here so that the rows need not repeat it. Requests to other listeners are left alone and
  // are not counted either.
  fault.insert(QStringLiteral("listener"), QStringLiteral("signing"));
  server_.addFault(fault);
  // Ten milliseconds between attempts, so that the rows with retries do not slow the suite down.
  const ZarnResult result = zarn_.run(c.args, {}, {"ZARN_RETRY_DELAY_MS=10"});
  EXPECT_EQ(c.exitCode, result.exitCode) << result.err.constData();
  EXPECT_EQ(c.signingRequests, requestsOn("signing")) << result.err.constData();
}

// --retries is the total number of attempts, not the extra ones. With "times": 2 and --retries 3
// the first two attempts get 503 and the third succeeds: status 0, 3 requests. With --retries 1 a
// single 503 is final and gives 4, the status for a transient failure. A 404 or a refused token is
// not tried again, whatever the option allows, and 0 is turned down before anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExitStatus,
    ::testing::Values(ExitCase{"BusyOnceRetried",
                               R"({"kind": "status", "status": 503})",
                               {"identity", "--retries", "2"},
                               0,
                               2},
                      ExitCase{"BusyTwiceRetriedGlobalOption",
                               R"({"kind": "status", "status": 503, "times": 2})",
                               {"--retries", "3", "identity"},
                               0,
                               3},
                      ExitCase{"BusyWithoutRetriesIsTransient",
                               R"({"kind": "status", "status": 503})",
                               {"identity", "--retries", "1"},
                               4,
                               1},
                      ExitCase{"ResetIsTransient",
                               R"({"kind": "reset", "always": true})",
                               {"identity", "--retries", "2"},
                               4,
                               2},
                      ExitCase{"RefusedIsAFailure",
                               R"({"kind": "status", "status": 404})",
                               {"identity", "--retries", "3"},
                               1,
                               1},
                      ExitCase{"RefusedTokenNeedsALogin",
                               R"({"kind": "refuse_token", "always": true})",
                               {"identity", "--retries", "3"},
                               3,
                               1},
                      ExitCase{"RetriesOutOfRange",
                               R"({"kind": "status", "status": 503})",
                               {"identity", "--retries", "0"},
                               1,
                               0}),
    [](const ::testing::TestParamInfo<ExitCase>& row) { return std::string(row.param.name); });

// The fixture for a server that goes away in the middle of a batch.
class ServerRestart : public RetryCommand {
 protected:
  // A lost reply is asked for again only when the server honours the key:
  // a restart can end a connection just after a sign request went out on it.
  static DevServer::Options withKeys() {
    DevServer::Options options;
    options.extraArgs << QStringLiteral("--idempotency-keys");
    return options;
  }
  // withKeys() is static because it runs before the base class exists, when no member of this
  // object may be used yet.
  ServerRestart() : RetryCommand(withKeys()) {}
};

// The server is away for a second while 500 files are signed, 8 at a time;
// the retries carry every file through, and after the restart the token is
// renewed with the persisted password (the restarted server forgot it).
TEST_F(ServerRestart, BatchOfFiveHundredFilesIsSignedWhole) {
  constexpr int kFiles = 500;
  const QByteArray password = data_.password(QStringLiteral("builder")).toUtf8() + '\n';
  // The login from SetUp() is not enough: the batch must be able to log in again by itself once
  // the server is back.
  ASSERT_EQ(zarn_.run({"account", "persist-password", "builder"}, password).exitCode, 0);
  QStringList args{"sign"};
  for (int i = 0; i < kFiles; ++i) {
    // Padded to three digits, r000.bin to r499.bin, so the names have one length and stay
    // distinct.
    const QString name = QStringLiteral("r%1.bin").arg(i, 3, 10, QLatin1Char('0'));
    QFile file(QDir(zarn_.workDir()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The number makes each file's content its own. The data reaches the disk when `file` is
    // closed at the end of the loop body, before the batch starts.
    file.write(QByteArray("restart ") + QByteArray::number(i));
    args << name;
  }
  // Eight attempts per request have to outlast the second without a server.
  args << QStringList{"--guid",    data_.operation(QStringLiteral("fw-release-sha256")).guid,
                      "--jobs",    "8",
                      "--retries", "8"};
  // The count runs on from earlier requests, so progress is measured as a difference from here.
  const int before = server_.signRequestCount();

  ZarnResult result;
  // Atomic because this thread polls it while the batch runs. `result` needs no such care: it is
  // read only after join(), which makes the other thread's write visible.
  std::atomic<bool> finished{false};
  std::thread batch([&] {
    result = zarn_.run(args);
    finished = true;
  });
  // Restart once the batch is well under way.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Ends when 50 sign requests were seen, when the batch is over, or after a minute. The
  // expectations below tell these cases apart.
  while (!finished && server_.signRequestCount() - before < 50 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Taken before the restart, to record how far the batch had come when the server went away.
  const int signedBeforeRestart = server_.signRequestCount() - before;
  server_.restart(std::chrono::seconds(1));
  batch.join();

  // Both bounds are needed: fewer than 50 means that the batch hardly got going, all 500 that no
  // request was left for the restart to disturb. In either case the rest would pass without
  // testing anything.
  EXPECT_GE(signedBeforeRestart, 50);
  EXPECT_LT(signedBeforeRestart, kFiles) << "the batch ended before the restart";
  EXPECT_EQ(0, result.exitCode) << result.err.constData();
  const QList<QJsonObject> lines = CliTest::jsonLines(result.out);
  // One JSON line per file: a smaller number means a file was lost, a larger one that a retry
  // reported a file twice.
  EXPECT_EQ(kFiles, lines.size());
  int signedFiles = 0;
  for (const QJsonObject& line : lines)
    signedFiles += line.value(QLatin1String("status")).toString() == QLatin1String("signed");
  // Status 0 and 500 lines are not enough; each line must also say that its file was signed.
  EXPECT_EQ(kFiles, signedFiles) << result.err.constData();
}

}  // namespace
}  // namespace zarn::test
