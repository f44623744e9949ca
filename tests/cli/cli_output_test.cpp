// Where the results of a signing go: files, standard output, devices; and
// that every path is checked before the server is asked to sign.
#include <unistd.h>

#include <QRegularExpression>

#include "cli_test.h"

namespace zarn::test {
namespace {

// Runs `zarn sign` and the commands that fetch results, and checks where their output lands and
// what a refused path reports. Bad paths are mostly table rows: a row holds arguments, exit
// status, expected messages and how far the command may get on the wire, and runCase() plays it.
// The tests on the plain fixture are there for what a row cannot say, such as comparing the bytes
// of two outputs or feeding one run's message into the next. They log in first, take an operation
// from data_, write an input into the work directory and run zarn_ on it.
class OutputTest : public CliTest {};

// The CliCase parameter sits on a fixture of its own, so that the TEST_F tests of OutputTest do
// not have to carry one.
class OutputCaseTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

// A row is a test of its own: one that fails does not hide the rows after it, and caseName puts
// its name into the test's name.
TEST_P(OutputCaseTest, ExitStatusMessagesAndWire) { runCase(GetParam()); }

// Puts the options under test behind a sign command that is otherwise complete, so that a refusal
// comes from those options. The braced words are placeholders; expected messages use them too,
// which lets a row name paths and ids that are known only at run time.
QStringList signWith(const QStringList& extra) {
  return QStringList{"sign", "{file}", "--guid", "{guid:fw-release-sha256}"} + extra;
}

// Rows with Wire::NoRequest hold the main rule: a bad destination stops the command before it
// contacts the server. /dev/full is the row where signing goes out and the command still exits
// with 1: the device opens for writing and then fails the write with "no space left", which no
// look at the path can foresee. In a pattern {} becomes the input's path: for the input {file},
// {}.sig is {file}.sig, and that collides with -o {file}.sig.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputCaseTest,
    ::testing::Values(
        CliCase{"SignatureIntoAMissingDirectory",
                loggedInAsBuilder,
                signWith({"--signature-out", "/nonexistent/x.sig"}),
                1,
                {"--signature-out '/nonexistent/x.sig': directory '/nonexistent' does not exist"},
                Wire::NoRequest},
        CliCase{"SignatureOntoADirectory",
                loggedInAsBuilder,
                signWith({"--signature-out", "{work}"}),
                1,
                {"--signature-out '{work}' is a directory"},
                Wire::NoRequest},
        CliCase{"DocumentIntoAMissingDirectory",
                loggedInAsBuilder,
                signWith({"-o", "{work}/none/result.json"}),
                1,
                {"-o '{work}/none/result.json': directory '{work}/none' does not exist"},
                Wire::NoRequest},
        CliCase{"KeyBelowAFile",
                loggedInAsBuilder,
                signWith({"--public-key-out", "{file}/key.der"}),
                1,
                {"'{file}' is not a directory"},
                Wire::NoRequest},
        CliCase{"TwoOutputsInOneFile",
                loggedInAsBuilder,
                signWith({"-o", "{work}/out", "--signature-out", "{work}/out"}),
                1,
                {"-o and --signature-out name the same file '{work}/out'"},
                Wire::NoRequest},
        CliCase{"ADeviceMayTakeTwo",
                loggedInAsBuilder,
                signWith({"-o", "/dev/null", "--public-key-out", "/dev/null"}),
                0,
                {},
                Wire::SignPost},
        // "-" is standard output alone; only one output can have it.
        CliCase{"SignatureAndKeyBothToStdout",
                loggedInAsBuilder,
                signWith({"--signature-out", "-", "--public-key-out", "-"}),
                1,
                {"--signature-out - and --public-key-out - cannot both take standard output"},
                Wire::NoRequest},
        CliCase{"DocumentAndSignatureBothToStdout",
                loggedInAsBuilder,
                signWith({"-o", "-", "--signature-out", "-"}),
                1,
                {"-o - and --signature-out - cannot both take standard output"},
                Wire::NoRequest},
        CliCase{"SummaryAndKeyBothToStdout",
                loggedInAsBuilder,
                signWith({"--summary", "--public-key-out", "-"}),
                1,
                {"--summary prints to standard output, which --public-key-out - takes"},
                Wire::NoRequest},
        // Writing fails after the server signed: the request id says where it is.
        CliCase{"WriteFailsAfterSigning",
                loggedInAsBuilder,
                signWith({"--signature-out", "/dev/full"}),
                1,
                {"cannot write '/dev/full'", "`zarn request ", "--signature-out FILE` fetches it"},
                Wire::SignPost},
        // The other commands check their output before asking too.
        CliCase{"QueryIntoAMissingDirectory",
                loggedInAsBuilder,
                {"identity", "-o", "/nonexistent/identity.json"},
                1,
                {"directory '/nonexistent' does not exist"},
                Wire::NoRequest},
        CliCase{
            "PublicKeyOntoADirectory",
            loggedInAsBuilder,
            {"public-key", "--spid", "{spid:fw-release-sha256}", "--key-id", "1", "-o", "{work}"},
            1,
            {"-o '{work}' is a directory"},
            Wire::NoRequest},
        CliCase{"RequestIntoAMissingDirectory",
                loggedInAsBuilder,
                {"request", "00000000-0000-4000-8000-000000000000", "--signature-out",
                 "/nonexistent/x.sig"},
                1,
                {"directory '/nonexistent' does not exist"},
                Wire::NoRequest},
        // A pattern is made for every file before the first is signed.
        CliCase{"APatternIntoAMissingDirectory",
                loggedInAsBuilder,
                {"sign", "{file}", "{config}", "--guid", "{guid:fw-release-sha256}",
                 "--signature-out", "{}.d/x.sig"},
                1,
                {"--signature-out '{file}.d/x.sig': directory '{file}.d' does not exist"},
                Wire::NoRequest},
        // A signature never replaces the file it signs.
        CliCase{"APatternOntoTheInput",
                loggedInAsBuilder,
                {"sign", "{file}", "{config}", "--guid", "{guid:fw-release-sha256}",
                 "--public-key-out", "{}"},
                1,
                {"--public-key-out '{file}' is a file to sign; it would be overwritten"},
                Wire::NoRequest},
        CliCase{"SignatureOntoTheInput",
                loggedInAsBuilder,
                signWith({"--signature-out", "./app.bin"}),
                1,
                {"app.bin' is a file to sign"},
                Wire::NoRequest},
        CliCase{"LinesIntoAMissingDirectory",
                loggedInAsBuilder,
                {"sign", "{file}", "{file}", "--guid", "{guid:fw-release-sha256}", "-o",
                 "{work}/none/lines.jsonl"},
                1,
                {"-o '{work}/none/lines.jsonl': directory '{work}/none' does not exist"},
                Wire::NoRequest},
        CliCase{"APatternClashesWithTheLines",
                loggedInAsBuilder,
                {"sign", "{file}", "{config}", "--guid", "{guid:fw-release-sha256}", "-o",
                 "{file}.sig", "--signature-out", "{}.sig"},
                1,
                {"-o and --signature-out of '{file}' name the same file '{file}.sig'"},
                Wire::NoRequest}),
    caseName);

// With the document sent to a file, standard output has to hold the raw signature and nothing
// else, not even a newline, or `zarn sign ... > x.sig` would give a broken signature.
TEST_F(OutputTest, SignatureAloneOnStandardOutputAndTheDocumentInItsFile) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  const QString document = QDir(zarn_.workDir()).filePath(QStringLiteral("result.json"));

  // The signature takes "-" and the document a path; two outputs on "-" would be refused.
  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", op.guid, "--signature-out", "-", "-o", document});

  // The status is asserted first because the comparisons below mean nothing after a failed run;
  // the error text goes into the failure message.
  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // An RSA signature is as long as the key's modulus and keySize counts bits, so a 2048-bit key
  // gives 2048 / 8 = 256 bytes. One stray byte on standard output breaks this.
  EXPECT_EQ(result.out.size(), op.keySize / 8);
  // The document carries the same signature in base64, so decoding it must give the bytes that
  // were printed.
  EXPECT_EQ(result.out,
            QByteArray::fromBase64(
                signRequest(readFile(document)).value("signature").toString().toLatin1()));
}

// Asking for the key on standard output must push the JSON document off it, though no -o says
// where the document should go.
TEST_F(OutputTest, KeyAloneOnStandardOutputWithoutADocument) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("key.der"));

  const ZarnResult result = zarn_.run({"sign", file, "--guid", op.guid, "--public-key-out", "-"});
  // A second way to the same key: public-key asks for it by SPID and key id. DER is named
  // explicitly because the comparison is byte for byte and PEM text would not match.
  const ZarnResult fetched = zarn_.run({"public-key", "--spid", op.spid, "--key-id",
                                        QString::number(op.keyId), "--format", "der", "-o", key});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  ASSERT_EQ(fetched.exitCode, 0) << fetched.err.constData();
  EXPECT_EQ(result.out, readFile(key));
  // The document would contain this member name, so its absence shows that no JSON was mixed into
  // the key.
  EXPECT_FALSE(result.out.contains("sign_request"));
}

// The advice printed after a failed write works: the signature is fetched
// again by the request id.
TEST_F(OutputTest, ASignatureThatCouldNotBeWrittenIsFetchedAgain) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
  // The two outputs meet different fates: the signature fails on /dev/full, while the document
  // goes to a real file and keeps a copy of the signature to compare with later.
  const ZarnResult failed =
      zarn_.run({"sign", file, "--guid", op.guid, "--signature-out", "/dev/full", "-o",
                 QDir(zarn_.workDir()).filePath(QStringLiteral("result.json"))});
  // Status 1 although the server signed: the caller did not get the file it asked for.
  ASSERT_EQ(failed.exitCode, 1);
  // Takes the request id out of the advice itself, so the test follows what a user would read. The
  // 36 characters are a UUID in text form: 32 hex digits and 4 hyphens.
  const QRegularExpressionMatch advice =
      QRegularExpression(QStringLiteral("`zarn request ([0-9a-f-]{36}) --signature-out FILE`"))
          .match(QString::fromUtf8(failed.err));
  // Without a match captured(1) would be empty, and the next command would fail for a reason that
  // has nothing to do with fetching.
  ASSERT_TRUE(advice.hasMatch()) << failed.err.constData();
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("again.sig"));

  // Only the id links this run to the failed one; the input file is not given again.
  const ZarnResult again = zarn_.run({"request", advice.captured(1), "--signature-out", signature});

  ASSERT_EQ(again.exitCode, 0) << again.err.constData();
  // The fetched signature must equal the one in the first run's document, which shows that the
  // request was looked up and not replaced by another.
  EXPECT_EQ(readFile(signature),
            QByteArray::fromBase64(
                signRequest(readFile(QDir(zarn_.workDir()).filePath(QStringLiteral("result.json"))))
                    .value("signature")
                    .toString()
                    .toLatin1()));
}

// Here the directory exists but may not be written in, which differs from the missing directories
// of the table.
TEST_F(OutputTest, AnUnwritableDirectoryIsRefusedBeforeSigning) {
  // Root passes the permission check regardless of the mode bits, so the refusal would not come.
  if (geteuid() == 0) {
    GTEST_SKIP() << "root may write in any directory";
  }
  loginAs(QStringLiteral("builder"));
  const QString locked = QDir(zarn_.workDir()).filePath(QStringLiteral("locked"));
  ASSERT_TRUE(QDir().mkpath(locked));
  // Read and execute without write: the directory can be entered and listed, but no file can be
  // created in it.
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("x"));
  // Drops what the login sent, so that only requests of the run below are on record.
  server_.clearRequests();

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", data_.operation(QStringLiteral("fw-release-sha256")).guid,
                 "--signature-out", locked + QStringLiteral("/x.sig")});

  // Write permission comes back before the expectations, so that the work directory can be cleaned
  // up whatever they find.
  QFile::setPermissions(locked,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("cannot write in directory")) << result.err.constData();
  // The refusal has to come before the signing; a message after it would leave a signature made
  // for nothing.
  EXPECT_EQ(signPosts(), 0);
}

}  // namespace
}  // namespace zarn::test
