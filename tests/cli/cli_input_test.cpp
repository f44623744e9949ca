// What `zarn sign` reads: pipes, FIFOs, /proc files, empty, huge and
// changing files, under operations that take a hash and ones that take the
// data. Each signature is verified by openssl over the same bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>

#include "cli_test.h"

namespace zarn::test {
namespace {

// More than the part of a stream the command reads before it chooses how to
// sign it.
constexpr int kLargeStream = 9 << 20;

// 4 GiB + 1 zero bytes and their SHA-256, as `openssl dgst -sha256` gives it
// for such a sparse file: one pass over 4 GiB (the signing) is enough.
constexpr qint64 kHugeSize = (qint64{4} << 30) + 1;
constexpr char kHugeSha256[] = "fbb82f7b353676bb562eb82157fcf0ea42c36492ca13ee56dbf82c08b6802c5c";

QByteArray pattern(int size) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((static_cast<unsigned>(i) * 2654435761u) >> 24);
  }
  return bytes;
}

enum class Source { StandardInput, Fifo, ProcFile, RegularFile };

struct InputCase {
  const char* label;
  Source source;
  int size;  // of the bytes written; the /proc file has its own
  const char* operation;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

class InputTest : public CliTest, public ::testing::WithParamInterface<InputCase> {
 protected:
  QString signature() const { return QDir(zarn_.workDir()).filePath(QStringLiteral("out.sig")); }
  QString key() const { return QDir(zarn_.workDir()).filePath(QStringLiteral("out.der")); }
  QStringList signArgs(const QString& file, const char* operation) const {
    return {"sign",
            file,
            "--guid",
            data_.operation(QLatin1String(operation)).guid,
            "--signature-out",
            signature(),
            "--public-key-out",
            key()};
  }
};

TEST_P(InputTest, IsSignedOverExactlyItsBytes) {
  const InputCase& row = GetParam();
  loginAs(QStringLiteral("builder"));
  QByteArray bytes = pattern(row.size);
  ZarnResult result;
  switch (row.source) {
    case Source::StandardInput:
      result = zarn_.run(signArgs(QStringLiteral("-"), row.operation), bytes);
      break;
    case Source::Fifo: {
      const QString fifo = QDir(zarn_.workDir()).filePath(QStringLiteral("fifo"));
      ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
      const QString source = writeFile(QStringLiteral("source.bin"), bytes);
      // The writer opens the FIFO once the command opens it for reading.
      const std::unique_ptr<QProcess> writer = std::make_unique<QProcess>();
      writer->start(QStringLiteral("bash"), {"-c", "exec cat \"$0\" > \"$1\"", source, fifo});
      ASSERT_TRUE(writer->waitForStarted(30000));
      result = zarn_.run(signArgs(fifo, row.operation));
      ASSERT_TRUE(writer->waitForFinished(30000));
      EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardError().constData();
      break;
    }
    case Source::ProcFile: {
      // A /proc file says it is empty whatever it holds.
      QFile version(QStringLiteral("/proc/version"));
      ASSERT_TRUE(version.open(QIODevice::ReadOnly));
      bytes = version.readAll();
      ASSERT_FALSE(bytes.isEmpty());
      ASSERT_EQ(QFileInfo(QStringLiteral("/proc/version")).size(), 0);
      result = zarn_.run(signArgs(QStringLiteral("/proc/version"), row.operation));
      break;
    }
    case Source::RegularFile:
      result = zarn_.run(signArgs(writeFile(QStringLiteral("input.bin"), bytes), row.operation));
      break;
  }
  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_EQ(signPosts(), 1);
  const QString copy = writeFile(QStringLiteral("copy.bin"), bytes);
  std::string why;
  EXPECT_TRUE(opensslVerifies(key(), signature(), copy, QStringLiteral("sha256"), false, &why))
      << why;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputTest,
    ::testing::Values(
        InputCase{"PipeSmall", Source::StandardInput, 1000, "fw-release-sha256"},
        InputCase{"PipeLargeHash", Source::StandardInput, kLargeStream, "fw-release-sha256"},
        InputCase{"PipeLargePayload", Source::StandardInput, kLargeStream, "fw-payload"},
        InputCase{"PipeEmpty", Source::StandardInput, 0, "fw-release-sha256"},
        InputCase{"FifoLargeHash", Source::Fifo, kLargeStream, "fw-release-sha256"},
        InputCase{"FifoSmallPayload", Source::Fifo, 5000, "fw-payload"},
        InputCase{"ProcFile", Source::ProcFile, 0, "fw-release-sha256"},
        InputCase{"EmptyFile", Source::RegularFile, 0, "fw-release-sha256"},
        InputCase{"FileLargePayload", Source::RegularFile, 3 << 20, "fw-payload"}),
    [](const ::testing::TestParamInfo<InputCase>& row) { return std::string(row.param.label); });

// By SPID the library identifies the operation itself, so a large stream is
// kept in a private temporary file and handed over whole.
TEST_F(InputTest, ALargeStreamBySpidIsKeptAndSignedWhole) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QByteArray bytes = pattern(kLargeStream);
  const ZarnResult result = zarn_.run(
      {"sign", "-", "--spid", op.spid, "--key-id", QString::number(op.keyId), "--content-id",
       op.contentId, "--signature-out", signature(), "--public-key-out", key()},
      bytes, {"TMPDIR=" + zarn_.workDir()});
  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  std::string why;
  EXPECT_TRUE(opensslVerifies(key(), signature(), writeFile(QStringLiteral("copy.bin"), bytes),
                              QStringLiteral("sha256"), false, &why))
      << why;
  // The copy had no name, or lost it at once.
  EXPECT_TRUE(QDir(zarn_.workDir()).entryList({"zarn-spool-*"}, QDir::Files).isEmpty());
}

class HugeInputTest : public InputTest {};

// No 32-bit limit: more than 4 GiB is hashed as it is read.
TEST_F(HugeInputTest, BeyondFourGibIsHashedAsItIsRead) {
  loginAs(QStringLiteral("builder"));
  const QString sparse = QDir(zarn_.workDir()).filePath(QStringLiteral("sparse.bin"));
  {
    QFile file(sparse);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kHugeSize));
  }
  const ZarnResult result = zarn_.run(signArgs(sparse, "fw-release-sha256"));
  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  const QString digest = writeFile(QStringLiteral("digest.bin"), QByteArray::fromHex(kHugeSha256));
  const QString pem = key() + QStringLiteral(".pem");
  ASSERT_EQ(zarn_
                .runProgram(QStringLiteral("openssl"), {"rsa", "-RSAPublicKey_in", "-inform", "DER",
                                                        "-in", key(), "-pubout", "-out", pem})
                .exitCode,
            0);
  const ZarnResult verdict = zarn_.runProgram(
      QStringLiteral("openssl"), {"pkeyutl", "-verify", "-pubin", "-inkey", pem, "-pkeyopt",
                                  "digest:sha256", "-in", digest, "-sigfile", signature()});
  EXPECT_TRUE(verdict.out.contains("Signature Verified Successfully"))
      << verdict.out.constData() << verdict.err.constData();
  for (const RecordedRequest& request : server_.requests()) {
    if (request.method == QLatin1String("POST") && request.listener == QLatin1String("signing")) {
      EXPECT_TRUE(request.body.contains(QByteArray::number(kHugeSize))) << request.body.constData();
      EXPECT_FALSE(request.body.contains("\"payload\"")) << request.body.constData();
    }
  }
}

// A file cut short after it was opened (as a build rewriting it would) is
// reported, not signed, and never kills the command: it is read, not mapped.
TEST_F(InputTest, AFileThatShrinksWhileItIsSignedIsRefused) {
  loginAs(QStringLiteral("builder"));
  for (const char* operation : {"fw-release-sha256", "fw-payload"}) {
    server_.clearRequests();
    const QString file = writeFile(QStringLiteral("image.bin"), pattern(3 << 20));
    // The operation's details are asked for before the file is read; while
    // the server holds that answer back, the file shrinks.
    server_.faultOn("GET", "P1", QJsonObject{{"kind", "delay"}, {"ms", 1500}});
    const std::unique_ptr<QProcess> zarn = zarn_.start(signArgs(file, operation));
    QElapsedTimer clock;
    clock.start();
    bool asked = false;
    while (!asked && clock.elapsed() < 30000) {
      for (const RecordedRequest& request : server_.requests()) {
        asked = asked || (request.method == QLatin1String("GET") &&
                          request.path.startsWith(server_.signingPath(QStringLiteral("P1"))));
      }
      if (!asked) {
        QThread::msleep(10);
      }
    }
    ASSERT_TRUE(asked) << operation;
    ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), 1 << 20), 0);
    const ZarnResult result = ZarnProcess::finishStarted(*zarn);
    EXPECT_FALSE(result.crashed) << operation;
    EXPECT_EQ(result.exitCode, 1) << operation << result.err.constData();
    EXPECT_TRUE(result.err.contains("the file changed while it was signed"))
        << operation << result.err.constData();
    EXPECT_EQ(json(result.out).value("kind").toString(), "local") << result.out.constData();
    EXPECT_EQ(signPosts(), 0) << operation;
  }
}

}  // namespace
}  // namespace zarn::test
