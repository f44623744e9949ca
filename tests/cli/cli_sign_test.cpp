// zarn sign against the stand-in server.
#include <QCryptographicHash>
#include <QJsonArray>

#include "cli_test.h"

namespace zarn::test {
namespace {

// Drives `zarn sign` from end to end and checks what comes back: the JSON document, the signature
// and key files, the summary, the exit status and the requests the server saw. The tests log in,
// look up an operation in data_, write an input into the work directory and run zarn_. Signatures
// are not compared with stored values but verified by openssl with the key that the same run
// wrote. Refused options, odd inputs and summaries are rows of a table that runCase() plays.
class SignTest : public CliTest {};

// All three outputs of one run are compared with each other: the files must hold the same
// signature and key that the document carries in base64.
TEST_F(SignTest, ByGuidWritesDocumentSignatureAndPublicKey) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray(100000, 'f'));
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("sig.bin"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("key.der"));

  const ZarnResult result = zarn_.run(
      {"sign", file, "--guid", op.guid, "--signature-out", signature, "--public-key-out", key});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // Shows that the server was asked for this operation, which the answer alone would not prove.
  EXPECT_TRUE(signRequestPosted(op.guid));
  EXPECT_EQ(signRequest(result.out).value(QLatin1String("status")).toString(), "resolved");
  // keySize is in bits and an RSA signature fills the modulus: 2048 bits make 256 bytes.
  EXPECT_EQ(readFile(signature).size(), op.keySize / 8);
  EXPECT_EQ(
      QByteArray::fromBase64(signRequest(result.out).value("signature").toString().toLatin1()),
      readFile(signature));
  const QByteArray der = readFile(key);
  // Stops here on an empty file, since at(0) below needs at least one byte.
  ASSERT_FALSE(der.isEmpty());
  EXPECT_EQ(static_cast<unsigned char>(der.at(0)), 0x30);  // a DER SEQUENCE
  EXPECT_EQ(
      QByteArray::fromBase64(
          json(result.out).value("public_key").toObject().value("value").toString().toLatin1()),
      der);
  std::string why;
  // The check that counts: sizes and copies could all agree on a wrong signature. `why` receives
  // the reason for the failure message.
  EXPECT_TRUE(opensslVerifies(key, signature, file, QStringLiteral("sha256"), false, &why)) << why;
}

// Small files are read whole, larger ones hashed as they are read: on both
// sides of the border
// the signature verifies over the file's own bytes.
TEST_F(SignTest, FilesReadWholeAndFilesHashedAsReadAreSignedWhole) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  // One byte below 1 MiB, exactly 1 MiB, and 3 MiB plus 5 bytes: 1048575, 1048576 and 3145733. The
  // first two catch an error of one at the border, the last a tail that does not fill a whole
  // block.
  for (const int size : {(1 << 20) - 1, 1 << 20, (3 << 20) + 5}) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
      // Bytes that vary with the position, so that a block dropped, repeated or swapped changes
      // the hash; a file of equal bytes could hide a swap. For i = 1 it is 7919 >> 3 = 989, of
      // which the low byte 221 is kept. The product passes 32 bits in the largest file, so it is
      // computed unsigned, where wrapping is defined.
      bytes[i] = static_cast<char>((static_cast<unsigned>(i) * 7919u) >> 3);
    }
    // The size in the name keeps the rounds apart, so that no round can verify a signature left by
    // the one before.
    const QString name = QStringLiteral("image-%1.bin").arg(size);
    const QString file = writeFile(name, bytes);
    const QString signature = QDir(zarn_.workDir()).filePath(name + QStringLiteral(".sig"));
    const QString key = QDir(zarn_.workDir()).filePath(name + QStringLiteral(".der"));
    const ZarnResult result = zarn_.run(
        {"sign", file, "--guid", op.guid, "--signature-out", signature, "--public-key-out", key});
    ASSERT_EQ(result.exitCode, 0) << size << ": " << result.err.constData();
    std::string why;
    EXPECT_TRUE(opensslVerifies(key, signature, file, QStringLiteral("sha256"), false, &why))
        << size << ": " << why;
  }
}

// An operation of the test data together with the hash that it signs with, spelt as --hash takes
// it.
struct HashCase {
  const char* operation;
  const char* hash;
};

class SignHashTest : public CliTest, public ::testing::WithParamInterface<HashCase> {};

// Reads the whole summary line by line, so that a line added, dropped or moved is noticed.
TEST_P(SignHashTest, SignsWithTheOperationsHash) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QLatin1String(GetParam().operation));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", op.guid, "--hash", GetParam().hash, "--summary"});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // The first line says what was signed; the request, scheme and key follow.
  const QList<QByteArray> lines = result.out.split('\n');
  // Four lines of text, each ended by a newline; split() adds an empty fifth element after the
  // last one, which is checked at the end.
  ASSERT_EQ(lines.size(), 5) << result.out.constData();
  EXPECT_EQ(lines.at(0), QStringLiteral("signed: operation %1, status resolved, signature %2 bytes")
                             .arg(op.guid)
                             .arg(op.keySize / 8)
                             .toUtf8());
  EXPECT_TRUE(lines.at(1).startsWith("request: ")) << result.out.constData();
  // "request: " has 9 characters and a UUID 36, so the line is 45 long. The id itself differs from
  // run to run.
  EXPECT_EQ(lines.at(1).size(), 9 + 36) << "a UUID: " << result.out.constData();
  // Compared whole: no --mechanism was given, so this also fixes the default scheme, and the hash
  // must be the one that was asked for.
  EXPECT_EQ(lines.at(2), "scheme: RSASSA-PKCS1-v1_5 (RSA_PKCS), " + QByteArray(GetParam().hash));
  EXPECT_TRUE(lines.at(3).startsWith("key: RSA-" + QByteArray::number(op.keySize) + ", "))
      << result.out.constData();
  EXPECT_TRUE(lines.at(4).isEmpty());
}

// The first three rows vary the hash. fw-rsa3072 varies the key, so that the signature has 3072 /
// 8 = 384 bytes where a 2048-bit key gives 256, and the sizes in the summary cannot be constants.
INSTANTIATE_TEST_SUITE_P(Hashes, SignHashTest,
                         ::testing::Values(HashCase{"fw-release-sha256", "SHA256"},
                                           HashCase{"fw-release-sha384", "SHA384"},
                                           HashCase{"fw-release-sha512", "SHA512"},
                                           HashCase{"fw-rsa3072", "SHA256"},
                                           HashCase{"fw-payload", "SHA256"}));

// "-" as FILE reads standard input, and the other outputs work as they do for a named file.
TEST_F(SignTest, StandardInputIsSigned) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-payload"));
  const QByteArray piped("piped build output");
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("stdin.sig"));
  const QString key = QDir(zarn_.workDir()).filePath(QStringLiteral("stdin.der"));

  // `piped` is the last argument of run() and becomes the command's standard input.
  const ZarnResult result = zarn_.run({"sign", "-", "--guid", op.guid, "--summary",
                                       "--signature-out", signature, "--public-key-out", key},
                                      piped);

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_TRUE(result.out.startsWith("signed: operation ")) << result.out.constData();
  // The signature covers exactly the bytes that came through the pipe.
  const QString copy = writeFile(QStringLiteral("piped.bin"), piped);
  // openssl wants a file, so the bytes that were piped in are written out and checked in their
  // place.
  std::string why;
  EXPECT_TRUE(opensslVerifies(key, signature, copy, QStringLiteral("sha256"), false, &why)) << why;
  const QString other = writeFile(QStringLiteral("other.bin"), piped + '!');
  // The counter-check: one byte more must fail, or a verifier that accepts anything would pass the
  // line above.
  EXPECT_FALSE(opensslVerifies(key, signature, other));
}

// The other way to name an operation: SPID, key id and content id instead of the GUID.
TEST_F(SignTest, BySpidKeyIdAndContentId) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("kvb host\n"));

  const ZarnResult result = zarn_.run({"sign", file, "--spid", op.spid, "--key-id",
                                       QString::number(op.keyId), "--content-id", op.contentId});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // No GUID was on the command line, so finding it in the request shows that the three values led
  // to the right operation.
  EXPECT_TRUE(signRequestPosted(op.guid));
  EXPECT_EQ(signRequest(result.out).value(QLatin1String("status")).toString(), "resolved");
}

// The GUID is well formed but belongs to no operation, so the server's answer decides and not the
// check of the arguments.
TEST_F(SignTest, UnknownGuidFailsWithTheLibrarysCode) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("x"));
  const QString signature = QDir(zarn_.workDir()).filePath(QStringLiteral("sig.bin"));

  const ZarnResult result =
      zarn_.run({"sign", file, "--guid", "00000000-0000-4000-8000-000000000000", "--signature-out",
                 signature});

  EXPECT_EQ(result.exitCode, 1);
  // A failure is a document too, for a pipeline that reads stdout.
  const QJsonObject failure = json(result.out);
  // `status` tells a script that it failed and `kind` in what way, so that it need not read the
  // English text.
  EXPECT_EQ(failure.value("status").toString(), "failed") << result.out.constData();
  EXPECT_EQ(failure.value("kind").toString(), "refused") << result.out.constData();
  // Only the form of the code is checked here; its value is left to the table below.
  EXPECT_TRUE(failure.value("code").toString().startsWith("0x")) << result.out.constData();
  EXPECT_TRUE(failure.value("cause").toString().contains("Unknown sign operation"))
      << result.out.constData();
  // The member has to be present and hold null: a reader can rely on the key being there even when
  // no request was made.
  EXPECT_TRUE(failure.contains("request_id") && failure.value("request_id").isNull());
  EXPECT_TRUE(result.err.contains("zarn: sign failed: 0x")) << result.err.constData();
  // No file may be left behind that could pass for a signature.
  EXPECT_FALSE(QFileInfo::exists(signature));
}

TEST_F(SignTest, WithoutLoginAuthenticationIsNeeded) {
  // The account is added and made the default but never logged in, so the missing login is the
  // only thing that can stop the command.
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
  ASSERT_EQ(zarn_.run({"account", "default", "builder"}).exitCode, 0);
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("x"));

  const ZarnResult result = zarn_.run({"sign", file, "--guid", op.guid});

  // Status 3 is kept apart from the plain failure 1, so that a script knows that a login will
  // help.
  EXPECT_EQ(result.exitCode, 3) << result.err.constData();
  EXPECT_EQ(json(result.out).value("status").toString(), "authentication_needed")
      << result.out.constData();
  EXPECT_EQ(json(result.out).value("code").toString(), "0x00030003") << result.out.constData();
  EXPECT_TRUE(result.err.contains("0x00030003 Authentication needed")) << result.err.constData();
  // The message has to name the command that gets the user further.
  EXPECT_TRUE(result.err.contains("zarn account login NAME"));
  // Without a login nothing may be sent for signing.
  EXPECT_FALSE(signRequestPosted(op.guid));
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// Two routes to one key: the copy that came with a signature and the one that public-key fetches
// by SPID and key id. They must agree byte for byte.
TEST_F(SignTest, PublicKeyMatchesTheKeyReturnedWithTheSignature) {
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  const QString file = writeFile(QStringLiteral("firmware.bin"), QByteArray("x"));
  const QString signedWith = QDir(zarn_.workDir()).filePath(QStringLiteral("signed.der"));
  // This run only supplies the key to compare with; were it to fail, there would be nothing to
  // hold the fetched key against.
  ASSERT_EQ(zarn_.run({"sign", file, "--guid", op.guid, "--public-key-out", signedWith}).exitCode,
            0);
  const QString der = QDir(zarn_.workDir()).filePath(QStringLiteral("fetched.der"));

  const ZarnResult derRun =
      zarn_.run({"public-key", "--spid", op.spid, "--key-id", QString::number(op.keyId), "--format",
                 "der", "--output", der});
  // Without --format and --output the key comes as PEM on standard output.
  const ZarnResult pemRun =
      zarn_.run({"public-key", "--spid", op.spid, "--key-id", QString::number(op.keyId)});

  ASSERT_EQ(derRun.exitCode, 0) << derRun.err.constData();
  EXPECT_EQ(readFile(der), readFile(signedWith));
  ASSERT_EQ(pemRun.exitCode, 0) << pemRun.err.constData();
  // Only the frame is checked. The final newline matters when the text is appended to another
  // file.
  EXPECT_TRUE(pemRun.out.startsWith("-----BEGIN ")) << pemRun.out.constData();
  EXPECT_TRUE(pemRun.out.endsWith("-----\n")) << pemRun.out.constData();
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A fixture of its own for the table, so that the TEST_F tests of SignTest need no parameter.
class SignCaseTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

// Turns each row into one test; what a row requires is described at the table.
TEST_P(SignCaseTest, ExitStatusMessagesAndWire) { runCase(GetParam()); }

// A complete command that signs the test file. The rows expand its placeholders, so the real GUID
// need not be known when the table is built.
const QStringList kSignGuid{"sign", "{file}", "--guid", "{guid:fw-release-sha256}"};

// Appends to that command. A bare {file} or path among the extras is one more FILE, which is how
// some rows get several inputs.
QStringList signWith(const QStringList& extra) { return kSignGuid + extra; }

// Wire::NoRequest stands for refusals made from the arguments or the input alone, Wire::NoSignPost
// for failures in which no sign request goes out, and Wire::SignPost for runs that get as far as
// signing. After it come the text expected on standard output and the data for standard input; the
// last list of a row holds text that must not appear, such as the raw bytes \x1b and \x07. Digest
// lengths count two hex digits a byte: SHA384 has 48 bytes and takes 96, so the 64 digits that
// suit SHA256 are refused.
INSTANTIATE_TEST_SUITE_P(
    Signing, SignCaseTest,
    ::testing::Values(
        // A mechanism or hash the service does not know never reaches it.
        CliCase{"MisspeltMechanism",
                loggedInAsBuilder,
                signWith({"--mechanism", "RSA_PKSC"}),
                1,
                {"--mechanism is RSA_PKCS or RSA_PKCS_PSS, not 'RSA_PKSC'"},
                Wire::NoRequest},
        CliCase{"LowerCaseMechanism",
                loggedInAsBuilder,
                signWith({"--mechanism", "rsa_pkcs"}),
                1,
                {"--mechanism is RSA_PKCS or RSA_PKCS_PSS"},
                Wire::NoRequest},
        CliCase{"UnknownHash",
                loggedInAsBuilder,
                signWith({"--hash", "md5"}),
                1,
                {"--hash is SHA256, SHA384 or SHA512, not 'md5'"},
                Wire::NoRequest},
        // The summary names the scheme, the request and the key.
        CliCase{"PssSummary",
                loggedInAsBuilder,
                signWith({"--mechanism", "RSA_PKCS_PSS", "--summary"}),
                0,
                {},
                Wire::SignPost,
                {"scheme: RSASSA-PSS (RSA_PKCS_PSS), SHA256", "key: RSA-2048, ", "request: "}},
        CliCase{"DefaultSchemeSummary",
                loggedInAsBuilder,
                signWith({"--summary"}),
                0,
                {},
                Wire::SignPost,
                {"scheme: RSASSA-PKCS1-v1_5 (RSA_PKCS), SHA256"}},
        CliCase{
            "KvbSummary",
            loggedInAsBuilder,
            {"sign", "{file}", "--spid", "{spid:fw-rsa3072}", "--key-id", "{key-id:fw-rsa3072}",
             "--content-id", "{content-id:fw-rsa3072}", "--summary"},
            0,
            {},
            Wire::SignPost,
            {"signed: SPID ", "scheme: RSASSA-PKCS1-v1_5 (RSA_PKCS), SHA256", "key: RSA-3072, "}},
        // What FILE may be.
        CliCase{"MissingFile",
                loggedInAsBuilder,
                {"sign", "{work}/missing.bin", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"cannot open '{work}/missing.bin': No such file or directory"},
                Wire::NoRequest},
        CliCase{"DirectoryAsFile",
                loggedInAsBuilder,
                {"sign", "{work}", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"'{work}' is a directory"},
                Wire::NoRequest},
        CliCase{"PipeByPath",
                loggedInAsBuilder,
                {"sign", "/dev/stdin", "--guid", "{guid:fw-payload}", "--summary"},
                0,
                {},
                Wire::SignPost,
                {"signed: operation {guid:fw-payload}"},
                "piped build output"},
        // A name with terminal controls is shown, not obeyed.
        CliCase{"ControlCharactersInAFileName",
                loggedInAsBuilder,
                {"sign", "{work}/x\x1b]0;owned\x07.bin", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"x\\x1B]0;owned\\x07.bin"},
                Wire::NoRequest,
                {},
                {},
                {},
                {"\x1b", "\x07"}},
        // Pending is exit status 2; --quiet drops the hint, not the outcome.
        CliCase{"PendingIsQuietUnderQuiet",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:fw-async}", "--quiet"},
                2,
                {},
                Wire::SignPost,
                {"\"pending\""},
                {},
                {},
                {"zarn:"}},
        CliCase{"NotASigner",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:desk-audit}"},
                1,
                {"zarn: sign failed: 0x", "cause: ", "not a signer", "more in the log: {logs}/"},
                Wire::SignPost},
        // The cause and the log follow the code.
        CliCase{"UnknownOperationSaysWhy",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "00000000-0000-4000-8000-000000000000"},
                1,
                {"sign failed: 0x00030000 Communication problem",
                 "cause: ", "server message: Unknown sign operation", "more in the log: {logs}/"},
                Wire::NoSignPost},
        // Several files: one pattern per output, nothing for one file only.
        CliCase{"OnePathForSeveralFiles",
                loggedInAsBuilder,
                signWith({"{work}/second.bin", "--signature-out", "{work}/x.sig"}),
                1,
                {"--signature-out needs '{}' for each FILE with several files"},
                Wire::NoRequest},
        CliCase{"SeveralFilesToStandardOutput",
                loggedInAsBuilder,
                signWith({"{file}", "--public-key-out", "-"}),
                1,
                {"--public-key-out - is for one FILE", "'{}.der'"},
                Wire::NoRequest},
        CliCase{"SummaryOfSeveralFiles",
                loggedInAsBuilder,
                signWith({"{file}", "--summary"}),
                1,
                {"--summary is for one FILE"},
                Wire::NoRequest},
        CliCase{"StandardInputAmongSeveral",
                loggedInAsBuilder,
                {"sign", "-", "{file}", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"'-' (standard input) is signed alone"},
                Wire::NoRequest},
        CliCase{"OneFileTwiceUnderOnePattern",
                loggedInAsBuilder,
                signWith({"{file}", "--signature-out", "{}.sig"}),
                1,
                {"name the same file '{file}.sig'"},
                Wire::NoRequest},
        CliCase{"PatternWithoutAFile",
                loggedInAsBuilder,
                {"sign", "-", "--guid", "{guid:fw-release-sha256}", "--signature-out", "{}.sig"},
                1,
                {"'{}' in --signature-out stands for FILE"},
                Wire::NoRequest,
                {},
                "data"},
        CliCase{"PatternForOneFile",
                loggedInAsBuilder,
                signWith({"--signature-out", "{}.sig", "--summary"}),
                0,
                {},
                Wire::SignPost,
                {"signed: operation "}},
        CliCase{"NoJobs",
                loggedInAsBuilder,
                signWith({"{file}", "--jobs", "0"}),
                1,
                {"--jobs takes a number from 1 to 64, not '0'"},
                Wire::NoRequest},
        CliCase{"TooManyJobs",
                loggedInAsBuilder,
                signWith({"{file}", "--jobs", "65"}),
                1,
                {"--jobs takes a number from 1 to 64"},
                Wire::NoRequest},
        // --digest: checked before any request, only where a hash is signed.
        CliCase{"DigestNotHex",
                loggedInAsBuilder,
                {"sign", "--digest", "not-hex", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"--digest takes the 32 bytes of a SHA256 digest as 64 hex digits"},
                Wire::NoRequest},
        CliCase{"DigestOfAnotherLength",
                loggedInAsBuilder,
                {"sign", "--digest", QString(96, QLatin1Char('a')), "--guid",
                 "{guid:fw-release-sha256}"},
                1,
                {"64 hex digits"},
                Wire::NoRequest},
        CliCase{"DigestLengthFollowsTheHash",
                loggedInAsBuilder,
                {"sign", "--digest", QString(64, QLatin1Char('a')), "--hash", "SHA384", "--guid",
                 "{guid:fw-release-sha384}"},
                1,
                {"the 48 bytes of a SHA384 digest as 96 hex digits"},
                Wire::NoRequest},
        CliCase{"DigestAndAFile",
                loggedInAsBuilder,
                signWith({"--digest", QString(64, QLatin1Char('a'))}),
                1,
                {"--digest is signed instead of a FILE"},
                Wire::NoRequest},
        CliCase{"DigestBySpid",
                loggedInAsBuilder,
                {"sign", "--digest", QString(64, QLatin1Char('a')), "--spid",
                 "{spid:fw-release-sha256}", "--key-id", "{key-id:fw-release-sha256}",
                 "--content-id", "{content-id:fw-release-sha256}"},
                1,
                {"--mechanism, --hash and --digest apply only with --guid"},
                Wire::NoRequest},
        CliCase{"DigestForAPayloadOperation",
                loggedInAsBuilder,
                {"sign", "--digest", QString(64, QLatin1Char('a')), "--guid", "{guid:fw-payload}"},
                1,
                {"0x00010002", "cause: "},
                Wire::NoSignPost},
        CliCase{"DigestSummary",
                loggedInAsBuilder,
                {"sign", "--digest", QString(64, QLatin1Char('a')), "--guid",
                 "{guid:fw-release-sha256}", "--summary"},
                0,
                {},
                Wire::SignPost,
                {"signed: operation {guid:fw-release-sha256}", "scheme: RSASSA-PKCS1-v1_5"}}),
    caseName);

// What a shell hands over for <(...): a /dev/fd path to a pipe.
TEST_F(SignTest, ProcessSubstitutionIsSignedByStreaming) {
  // The path that the shell passes here names a pipe: it has no size to ask for and can be read
  // only once.
  loginAs(QStringLiteral("builder"));
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));

  // It has to be bash, since plain sh need not know <(...). The words after the script become $0
  // and $1, here the zarn executable and the GUID, so neither has to be quoted into the script.
  // With exec, zarn takes the shell's place and its exit status is the one seen.
  const ZarnResult result =
      zarn_.runProgram(QStringLiteral("bash"),
                       {"-c", "exec \"$0\" sign <(printf 'streamed data') --guid \"$1\" --summary",
                        ZarnProcess::executable(), op.guid});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_TRUE(result.out.startsWith("signed: operation ")) << result.out.constData();
  // Exactly one, and fatal if not: with none the loop below would check nothing and still pass.
  ASSERT_EQ(signPosts(), 1);
  for (const RecordedRequest& request : server_.requests()) {
    // The server also recorded the login and other requests, whose bodies have no hash to look at.
    if (request.method == QLatin1String("POST") && request.listener == QLatin1String("signing")) {
      const QJsonObject input = json(request.body).value(QLatin1String("input")).toObject();
      // The server gets the digest in base64, not the data. It must equal the SHA-256 of the 13
      // bytes that printf wrote, without a newline, which shows that the pipe was read to its end
      // and just once.
      EXPECT_EQ(QByteArray::fromBase64(input.value(QLatin1String("hash")).toString().toLatin1()),
                QCryptographicHash::hash("streamed data", QCryptographicHash::Sha256));
    }
  }
}

}  // namespace
}  // namespace zarn::test
