// zarn sign FILE FILE...: many files in one process, checked on the wire.
#include <QCryptographicHash>
#include <QJsonArray>

#include "cli_test.h"

namespace zarn::test {
namespace {

class BatchTest : public CliTest {
 protected:
  void SetUp() override { loginAs(QStringLiteral("builder")); }

  // count files of distinct content, named f00.bin, f01.bin, ... as given
  // on the command line (relative to the working directory).
  QStringList writeFiles(int count, int size = 4096) {
    QStringList names;
    for (int i = 0; i < count; ++i) {
      const QString name = QStringLiteral("f%1.bin").arg(i, 2, 10, QLatin1Char('0'));
      QByteArray bytes(size, static_cast<char>('a' + i % 26));
      bytes.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
      writeFile(name, bytes);
      names << name;
    }
    return names;
  }

  QString work(const QString& name) const { return QDir(zarn_.workDir()).filePath(name); }

  QStringList signFiles(const QStringList& files, const QStringList& extra) const {
    return QStringList{"sign"} + files +
           QStringList{"--guid", data_.operation(QStringLiteral("fw-release-sha256")).guid} + extra;
  }
};

// Fifty files, one process: one TLS handshake on the signing listener for
// all of them, and the authentication server never asked (the token is
// stored). Every signature verifies over its own file.
TEST_F(BatchTest, FiftyFilesShareOneConnection) {
  const QStringList files = writeFiles(50);
  const TlsCounts signingBefore = server_.tlsCounts(QStringLiteral("signing"));
  const TlsCounts authBefore = server_.tlsCounts(QStringLiteral("auth"));
  server_.clearRequests();

  const ZarnResult result =
      zarn_.run(signFiles(files, {"--signature-out", "{}.sig", "--public-key-out", "{}.der"}));

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  const TlsCounts signingAfter = server_.tlsCounts(QStringLiteral("signing"));
  const TlsCounts authAfter = server_.tlsCounts(QStringLiteral("auth"));
  EXPECT_EQ(signingAfter.handshakes - signingBefore.handshakes, 1);
  EXPECT_EQ(signingAfter.connections - signingBefore.connections, 1);
  EXPECT_EQ(authAfter.handshakes - authBefore.handshakes, 0);
  EXPECT_EQ(signPosts(), 50);
  QSet<int> connections;
  for (const RecordedRequest& request : server_.requests()) {
    connections.insert(request.connection);
  }
  EXPECT_EQ(connections.size(), 1);

  // One line per file, in the order given.
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 50) << result.out.constData();
  QSet<QString> ids;
  for (int i = 0; i < 50; ++i) {
    const QJsonObject& line = lines.at(i);
    EXPECT_EQ(line.value("file").toString(), files.at(i));
    EXPECT_EQ(line.value("status").toString(), "signed");
    EXPECT_EQ(line.value("code").toString(), "0x00000002");
    EXPECT_EQ(line.value("signature_file").toString(), work(files.at(i) + ".sig"));
    EXPECT_EQ(line.value("public_key_file").toString(), work(files.at(i) + ".der"));
    EXPECT_FALSE(line.contains("error"));
    ids.insert(line.value("request_id").toString());
    std::string why;
    EXPECT_TRUE(opensslVerifies(work(files.at(i) + ".der"), work(files.at(i) + ".sig"),
                                work(files.at(i)), QStringLiteral("sha256"), false, &why))
        << files.at(i).toStdString() << ": " << why;
  }
  EXPECT_EQ(ids.size(), 50);
  EXPECT_FALSE(ids.contains(QString()));
  // The hash each post carried is its own file's.
  int matched = 0;
  for (const RecordedRequest& request : server_.requests()) {
    if (request.method != QLatin1String("POST")) {
      continue;
    }
    const QByteArray hash = QByteArray::fromBase64(
        json(request.body).value("input").toObject().value("hash").toString().toLatin1());
    for (const QString& file : files) {
      matched += hash == QCryptographicHash::hash(readFile(work(file)), QCryptographicHash::Sha256);
    }
  }
  EXPECT_EQ(matched, 50);
}

// --jobs N: calls overlap, so the server sees more than one connection, and
// never more than N.
TEST_F(BatchTest, JobsRunCallsAtATime) {
  const QStringList files = writeFiles(12, 100);
  server_.addFault(QJsonObject{{"listener", "signing"},
                               {"method", "POST"},
                               {"kind", "delay"},
                               {"ms", 200},
                               {"always", true}});
  server_.clearRequests();

  const ZarnResult result = zarn_.run(signFiles(files, {"--jobs", "4"}));

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(lines.at(i).value("file").toString(), files.at(i));
    EXPECT_EQ(lines.at(i).value("status").toString(), "signed");
  }
  QSet<int> connections;
  for (const RecordedRequest& request : server_.requests()) {
    connections.insert(request.connection);
  }
  EXPECT_GE(connections.size(), 2);
  EXPECT_LE(connections.size(), 4);
}

// The exit status is the most serious of all: a failure (1) outweighs a
// communication failure (4), which outweighs success; every line says what
// became of its file, and the files after a failure are still signed.
TEST_F(BatchTest, TheExitStatusIsTheWorstOfAll) {
  const QStringList files = writeFiles(3, 10);
  server_.addFault(QJsonObject{{"listener", "signing"},
                               {"method", "POST"},
                               {"kind", "status"},
                               {"status", 503},
                               {"body", QJsonObject{{"message", "busy"}}}});
  // Applies only to a reply the server made, so to the second post: its
  // signature then fails verification.
  server_.addFault(
      QJsonObject{{"listener", "signing"}, {"method", "POST"}, {"kind", "corrupt_signature"}});

  const ZarnResult result = zarn_.run(signFiles(files, {"--signature-out", "{}.sig"}));

  EXPECT_EQ(result.exitCode, 1) << result.err.constData();
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 3) << result.out.constData();
  EXPECT_EQ(lines.at(0).value("status").toString(), "communication_failure");
  EXPECT_TRUE(lines.at(0).value("error").toString().contains("503"));
  EXPECT_EQ(lines.at(0).value("code").toString(), "0x00030000");
  EXPECT_TRUE(lines.at(0).value("signature_file").isNull());
  EXPECT_EQ(lines.at(1).value("status").toString(), "failed");
  EXPECT_EQ(lines.at(1).value("code").toString(), "0x00010012");
  EXPECT_TRUE(lines.at(1).value("error").toString().contains("Signature verification failed"));
  EXPECT_EQ(lines.at(2).value("status").toString(), "signed");
  EXPECT_FALSE(QFileInfo::exists(work(files.at(0) + ".sig")));
  EXPECT_FALSE(QFileInfo::exists(work(files.at(1) + ".sig")));
  EXPECT_TRUE(QFileInfo::exists(work(files.at(2) + ".sig")));
  // stderr names each failure once, in order, then where the log is.
  const int busy = result.err.indexOf("sign 'f00.bin' failed: 0x00030000");
  const int refused = result.err.indexOf("sign 'f01.bin' failed: 0x00010012");
  EXPECT_GE(busy, 0) << result.err.constData();
  EXPECT_GT(refused, busy) << result.err.constData();
  EXPECT_TRUE(result.err.contains("more in the log: " + logFolder().toUtf8()))
      << result.err.constData();
}

TEST_F(BatchTest, PendingAndSignedExitTwo) {
  const QStringList files = writeFiles(2, 10);
  const ZarnResult result =
      zarn_.run({"sign", files.at(0), files.at(1), "--guid", data_.operation("fw-async").guid});

  EXPECT_EQ(result.exitCode, 2) << result.err.constData();
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 2);
  for (const QJsonObject& line : lines) {
    EXPECT_EQ(line.value("status").toString(), "pending");
    EXPECT_EQ(line.value("code").toString(), "0x00000001");
    EXPECT_TRUE(result.err.contains(QStringLiteral("zarn request %1 --wait")
                                        .arg(line.value("request_id").toString())
                                        .toUtf8()));
  }
}

// -o FILE takes the lines; standard output stays empty.
TEST_F(BatchTest, LinesGoToTheOutputFile) {
  const QStringList files = writeFiles(3, 10);
  const QString lines = work(QStringLiteral("signed.jsonl"));

  const ZarnResult result = zarn_.run(signFiles(files, {"-o", lines}));

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
  const QList<QJsonObject> written = jsonLines(readFile(lines));
  ASSERT_EQ(written.size(), 3);
  EXPECT_EQ(written.at(2).value("file").toString(), files.at(2));
}

// A person at a terminal gets a summary line; a pipeline does not.
TEST_F(BatchTest, ASummaryOnATerminalOnly) {
  const QStringList files = writeFiles(3, 10);

  const ZarnResult shown = zarn_.runOnTerminal(signFiles(files, {}));
  const ZarnResult piped = zarn_.run(signFiles(files, {}));

  EXPECT_EQ(shown.exitCode, 0) << shown.err.constData();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("zarn: 3 files in [0-9.]+ s: 3 signed"))
                  .match(QString::fromUtf8(shown.err))
                  .hasMatch())
      << shown.err.constData();
  // The progress line, rewritten in place and cleared before the summary.
  EXPECT_TRUE(shown.err.contains("\r\033[Kzarn: 1 of 3 files, 0 failed, "))
      << shown.err.constData();
  EXPECT_TRUE(shown.err.contains("\r\033[Kzarn: 2 of 3 files, 0 failed, "))
      << shown.err.constData();
  EXPECT_TRUE(shown.err.contains("files/s\r\033[K")) << shown.err.constData();
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_TRUE(piped.err.isEmpty()) << piped.err.constData();
}

// A file that opens but cannot be read when its turn comes (reading
// /proc/self/mem at offset 0 fails) still gets a line with a status.
TEST_F(BatchTest, AFileThatCannotBeReadGetsALineWithAStatus) {
  const QStringList files = writeFiles(1, 10) + QStringList{QStringLiteral("/proc/self/mem")};

  const ZarnResult result = zarn_.run(signFiles(files, {}));

  EXPECT_EQ(result.exitCode, 1) << result.err.constData();
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 2) << result.out.constData();
  EXPECT_EQ(lines.at(0).value("status").toString(), "signed");
  EXPECT_EQ(lines.at(1).value("status").toString(), "failed") << result.out.constData();
  EXPECT_TRUE(lines.at(1).value("error").toString().contains("cannot read"))
      << result.out.constData();
}

// Once a file needs authentication the rest are not sent: each gets a line
// saying why.
TEST_F(BatchTest, AfterAnAuthenticationFailureTheRestAreSkipped) {
  const QStringList files = writeFiles(3, 10);
  server_.addFault(
      QJsonObject{{"listener", "signing"}, {"kind", "refuse_token"}, {"always", true}});
  server_.clearRequests();

  const ZarnResult result = zarn_.run(signFiles(files, {}));

  EXPECT_EQ(result.exitCode, 3) << result.err.constData();
  const QList<QJsonObject> lines = jsonLines(result.out);
  ASSERT_EQ(lines.size(), 3) << result.out.constData();
  EXPECT_EQ(lines.at(0).value("status").toString(), "authentication_needed");
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(lines.at(i).value("status").toString(), "skipped") << result.out.constData();
    EXPECT_TRUE(lines.at(i).value("error").toString().contains("needed authentication"))
        << result.out.constData();
  }
  EXPECT_EQ(signPosts(), 0);
}

// Nothing is signed when one of the names is wrong: the check comes first.
TEST_F(BatchTest, AMissingFileStopsTheBatchBeforeAnyRequest) {
  const QStringList files = writeFiles(2, 10);
  server_.clearRequests();

  const ZarnResult result =
      zarn_.run(signFiles({files.at(0), "missing.bin", files.at(1), zarn_.workDir()}, {}));

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("cannot open 'missing.bin': No such file or directory"))
      << result.err.constData();
  EXPECT_TRUE(result.err.contains("is a directory")) << result.err.constData();
  EXPECT_TRUE(result.out.isEmpty());
  EXPECT_TRUE(server_.requests().empty());
}

// A digest computed elsewhere is signed as if the file had been: openssl
// verifies the signature over the file, and the post carried the digest.
struct DigestCase {
  const char* operation;
  const char* hash;
  QCryptographicHash::Algorithm algorithm;
  const char* opensslDigest;
};

void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.hash; }

class DigestTest : public CliTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DigestTest, SignsTheDigestOfTheFile) {
  loginAs(QStringLiteral("builder"));
  const DigestCase& c = GetParam();
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("hashed elsewhere"));
  const QByteArray digest = QCryptographicHash::hash(readFile(file), c.algorithm);
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("app.sig"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("key.der"));
  server_.clearRequests();

  const ZarnResult result =
      zarn_.run({"sign", "--digest", QString::fromLatin1(digest.toHex()), "--guid",
                 data_.operation(QLatin1String(c.operation)).guid, "--hash", c.hash,
                 "--signature-out", signature, "--public-key-out", key});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  std::string why;
  EXPECT_TRUE(opensslVerifies(key, signature, file, QLatin1String(c.opensslDigest), false, &why))
      << why;
  ASSERT_EQ(signPosts(), 1);
  for (const RecordedRequest& request : server_.requests()) {
    if (request.method == QLatin1String("POST")) {
      const QJsonObject input = json(request.body).value("input").toObject();
      EXPECT_EQ(QByteArray::fromBase64(input.value("hash").toString().toLatin1()), digest);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Hashes, DigestTest,
                         ::testing::Values(DigestCase{"fw-release-sha256", "SHA256",
                                                      QCryptographicHash::Sha256, "sha256"},
                                           DigestCase{"fw-release-sha384", "SHA384",
                                                      QCryptographicHash::Sha384, "sha384"},
                                           DigestCase{"fw-release-sha512", "SHA512",
                                                      QCryptographicHash::Sha512, "sha512"}));

}  // namespace
}  // namespace zarn::test
