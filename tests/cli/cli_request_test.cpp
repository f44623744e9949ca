// A sign request the server finishes later: exit status 2, then request --wait.
#include "cli_test.h"

namespace zarn::test {
namespace {

// Follows a sign request that the server leaves pending: signing exits with 2 and names the
// request id, and `zarn request` takes that id to report, wait or give up. Most tests start with
// signPending(), which logs in, signs with the fw-async operation and hands back the id; they then
// run a second command on it. The pending state lives in the server between the two runs, so the
// order of the calls matters.
class RequestTest : public CliTest {
 protected:
  // Signs with the operation that the server keeps pending for a few polls and
  // returns the request id from the document.
  QString signPending() {
    loginAs(QStringLiteral("builder"));
    const SignOperationData op = data_.operation(QStringLiteral("fw-async"));
    const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("slow approval"));
    const ZarnResult result = zarn_.run({"sign", file, "--guid", op.guid});
    // EXPECT and not ASSERT, here and below: the fatal macros return without a value, which a
    // function returning QString cannot do.
    EXPECT_EQ(result.exitCode, 2) << result.err.constData();
    const QJsonObject request = signRequest(result.out);
    EXPECT_EQ(request.value(QLatin1String("status")).toString(), "pending");
    const QString id = request.value(QLatin1String("id")).toString();
    // The hint must carry this very id, so that it can be pasted as the next command.
    EXPECT_TRUE(result.err.contains(QStringLiteral("zarn request %1 --wait").arg(id).toUtf8()))
        << result.err.constData();
    return id;
  }
};

TEST_F(RequestTest, PendingSignExitsTwoAndSummarySaysSo) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-async"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("slow approval"));
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("sig.bin"));

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", op.guid, "--summary", "--signature-out", signature});

  EXPECT_EQ(result.exitCode, 2) << result.err.constData();
  // The request id is not known beforehand, so the line is checked from both ends around it.
  EXPECT_TRUE(result.out.startsWith(
      QStringLiteral("pending: operation %1, request ").arg(op.guid).toUtf8()))
      << result.out.constData();
  EXPECT_TRUE(result.out.endsWith(", status pending\n")) << result.out.constData();
  // No signature exists yet, so no file may appear, not even an empty one that a script could take
  // for a result.
  EXPECT_FALSE(QFileInfo::exists(signature));
}

TEST_F(RequestTest, WaitPollsUntilResolvedAndWritesTheSignature) {
  const QString id = signPending();
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("sig.bin"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("key.der"));

  // A hundredth of a second between polls keeps the test short.
  const ZarnResult result = zarn_.run({"request", id, "--wait", "--poll-interval", "0.01",
                                       "--signature-out", signature, "--public-key-out", key});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_EQ(signRequest(result.out).value(QLatin1String("status")).toString(), "resolved");
  EXPECT_EQ(readFile(signature).size(), data_.operation(QStringLiteral("fw-async")).keySize / 8);
  // What was signed when the request was made, by the key the result names.
  std::string why;
  // signPending() left firmware.bin in the work directory; the signature has to fit those bytes,
  // though this command was never given the file.
  EXPECT_TRUE(opensslVerifies(key, signature, QDir(zarn_.workDir()).filePath("firmware.bin"),
                              QStringLiteral("sha256"), false, &why))
      << why;
  // Not a terminal: no progress line for a pipeline's log.
  EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
}

TEST_F(RequestTest, WithoutWaitAPendingRequestExitsTwo) {
  const QString id = signPending();

  // Without --wait the command reports the state it finds and does not stay for the outcome.
  const ZarnResult result = zarn_.run({"request", id, "--summary"});

  EXPECT_EQ(result.exitCode, 2) << result.err.constData();
  EXPECT_EQ(result.out, QStringLiteral("pending: request %1, status pending\n").arg(id).toUtf8());
}

TEST_F(RequestTest, WaitGivesUpAtTheTimeout) {
  const QString id = signPending();

  // A timeout of 0 leaves no time for the request to resolve, so the outcome does not hang on the
  // speed of the machine.
  const ZarnResult result = zarn_.run({"request", id, "--wait", "--wait-timeout", "0"});

  EXPECT_EQ(result.exitCode, 2) << result.err.constData();
  EXPECT_TRUE(result.err.contains(QStringLiteral("request %1 is still pending").arg(id).toUtf8()))
      << result.err.constData();
}

TEST_F(RequestTest, UnknownIdFails) {
  loginAs(QStringLiteral("builder"));

  const ZarnResult result = zarn_.run({"request", "00000000-0000-4000-8000-000000000000"});

  // An unknown id is a plain failure, 1, and must not look like the 2 of a request that may still
  // resolve.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("zarn: request failed: 0x")) << result.err.constData();
}

}  // namespace
}  // namespace zarn::test
