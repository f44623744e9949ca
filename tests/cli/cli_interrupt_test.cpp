// A wait that is interrupted or fails keeps its request: the id is told with
// the command that resumes the wait. A batch that is killed keeps a line
// for every file it finished.
#include <signal.h>
#include <sys/stat.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include "cli_test.h"

namespace zarn::test {
namespace {

// What a started command has written on stderr once it contains text;
// empty when it does not within 30 s.
QByteArray waitForStderr(QProcess& process, const QByteArray& text, QByteArray* seen) {
  QElapsedTimer clock;
  clock.start();
  while (!seen->contains(text) && clock.elapsed() < 30000) {
    process.waitForReadyRead(1000);
    *seen += process.readAllStandardError();
  }
  return seen->contains(text) ? *seen : QByteArray();
}

QString requestIdIn(const QByteArray& text) {
  static const QRegularExpression id(QStringLiteral("request ([0-9a-f-]{36})"));
  return id.match(QString::fromUtf8(text)).captured(1);
}

class InterruptTest : public CliTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptTest, AnInterruptedWaitNamesItsRequest) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  // The server keeps the request pending for two looks, the second 60 s on.
  const std::unique_ptr<QProcess> zarn =
      zarn_.start({"sign", file, "--guid", data_.operation(QStringLiteral("fw-async")).guid,
                   "--wait", "--poll-interval", "60"});
  QByteArray err;
  ASSERT_FALSE(waitForStderr(*zarn, "waiting for its signature", &err).isEmpty())
      << err.constData();
  const QString id = requestIdIn(err);
  ASSERT_FALSE(id.isEmpty()) << err.constData();

  ::kill(static_cast<pid_t>(zarn->processId()), GetParam());
  const ZarnResult result = ZarnProcess::finishStarted(*zarn);

  EXPECT_EQ(result.exitCode, 128 + GetParam()) << result.err.constData();
  EXPECT_TRUE(result.err.contains(
      QStringLiteral("request %1 is still on the server: 'zarn request %1 --wait' resumes")
          .arg(id)
          .toUtf8()))
      << result.err.constData();
  const QJsonObject document = json(result.out);
  EXPECT_EQ(document.value("status").toString(), "interrupted") << result.out.constData();
  EXPECT_EQ(document.value("request_id").toString(), id) << result.out.constData();
  EXPECT_EQ(signPosts(), 1);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& row) {
                           return std::string(row.param == SIGINT ? "Sigint" : "Sigterm");
                         });

struct PollFailure {
  const char* label;
  QJsonObject fault;  // on every look at the request
  int exitCode;
  const char* kind;
};

void PrintTo(const PollFailure& c, std::ostream* os) { *os << c.label; }

class FailedWaitTest : public CliTest, public ::testing::WithParamInterface<PollFailure> {};

TEST_P(FailedWaitTest, AFailedWaitNamesItsRequest) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  QJsonObject fault = GetParam().fault;
  fault.insert(QStringLiteral("always"), true);
  server_.faultOn("GET", "P4", fault);

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", data_.operation(QStringLiteral("fw-async")).guid, "--wait",
                 "--poll-interval", "0.01", "--wait-timeout", "0.5"});

  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err.constData();
  const QJsonObject document = json(result.out);
  const QString id = document.value("request_id").toString();
  ASSERT_FALSE(id.isEmpty()) << result.out.constData();
  EXPECT_EQ(document.value("kind").toString(), GetParam().kind) << result.out.constData();
  EXPECT_TRUE(result.err.contains(
      QStringLiteral("'zarn request %1 --wait' resumes the wait").arg(id).toUtf8()))
      << result.err.constData();
  EXPECT_EQ(signPosts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedWaitTest,
    ::testing::Values(
        PollFailure{"TokenExpired", QJsonObject{{"kind", "refuse_token"}}, 3, "authentication"},
        PollFailure{"HalfADocument", QJsonObject{{"kind", "truncated_json"}}, 1, "local"},
        // Looked at again until the wait's time is up, then given up on.
        PollFailure{"CutConnection", QJsonObject{{"kind", "cut_reply"}}, 4, "transient"},
        PollFailure{"GoneAfterARestart",
                    QJsonObject{{"kind", "status"},
                                {"status", 404},
                                {"body", QJsonObject{{"message", "no such request"}}}},
                    1, "refused"}),
    [](const ::testing::TestParamInfo<PollFailure>& row) { return std::string(row.param.label); });

class RetryAfterTest : public CliTest {};

// A busy server's Retry-After is the pause before the next look, however
// short the poll interval.
TEST_F(RetryAfterTest, AWaitHonoursRetryAfter) {
  loginAs(QStringLiteral("builder"));
  makePendingRequest();
  server_.faultOn("GET", "P4",
                  QJsonObject{{"kind", "status"},
                              {"status", 503},
                              {"headers", QJsonObject{{"Retry-After", "1"}}},
                              {"body", QJsonObject{{"message", "busy"}}}});
  QElapsedTimer clock;
  clock.start();
  // The library's retries of a look, as a user has them by default.
  const ZarnResult result = zarn_.run({"request", request_, "--wait", "--poll-interval", "0.01"},
                                      {}, {"ZARN_RETRY_ATTEMPTS=4"});
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_GE(clock.elapsed(), 1000);
  EXPECT_EQ(signRequest(result.out).value("status").toString(), "resolved")
      << result.out.constData();
}

class KilledBatchTest : public CliTest {};

// The third file is a FIFO nobody writes to: the batch stops there until it
// is killed, after the first two are signed.
TEST_F(KilledBatchTest, KeepsALineForEveryFinishedFile) {
  loginAs(QStringLiteral("builder"));
  const QString first = writeFile(QStringLiteral("a.bin"), QByteArray("first\n"));
  const QString second = writeFile(QStringLiteral("b.bin"), QByteArray("second\n"));
  const QString stuck = QDir(zarn_.workDir()).filePath(QStringLiteral("c.fifo"));
  ASSERT_EQ(mkfifo(QFile::encodeName(stuck).constData(), 0600), 0);
  const QString lines = QDir(zarn_.workDir()).filePath(QStringLiteral("lines.jsonl"));

  const std::unique_ptr<QProcess> zarn =
      zarn_.start({"sign", first, second, stuck, "--guid",
                   data_.operation(QStringLiteral("fw-release-sha256")).guid, "--signature-out",
                   "{}.sig", "-o", lines});
  QElapsedTimer clock;
  clock.start();
  while (readFile(lines).count('\n') < 2 && clock.elapsed() < 30000 &&
         zarn->state() == QProcess::Running) {
    QThread::msleep(10);
  }
  ::kill(static_cast<pid_t>(zarn->processId()), SIGKILL);
  ZarnProcess::finishStarted(*zarn);

  const QList<QJsonObject> written = jsonLines(readFile(lines));
  ASSERT_EQ(written.size(), 2) << readFile(lines).constData();
  for (const QJsonObject& line : written) {
    EXPECT_EQ(line.value("status").toString(), "signed");
    EXPECT_TRUE(QFileInfo::exists(line.value("signature_file").toString()));
  }
}

}  // namespace
}  // namespace zarn::test
