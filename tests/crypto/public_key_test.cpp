/*
 * Takes PublicKey through splitting raw bytes into modulus and exponent, encoding them as DER and
 * PEM, copying, and answering with a marker string when it cannot encode. Small numbers such as
 * 0xc5 and 3 let the expected bytes be checked by hand. For a generated key of 2048 bits the
 * encodings are written to a temporary directory and read back by the `openssl` command, whose
 * output is compared with the key's own numbers.
 */
#include "crypto/public_key.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "core/constants.h"
#include "log_capture.h"
#include "rsa_check.h"

namespace zarn {
namespace {

// Encoding reports failure through this value in place of the bytes, so a caller has to compare
// with it before using the result.
const QByteArray kMarker(kInternalErrorString);

struct SplitCase {
  const char* raw;
  int modulusSize;
  const char* modulus;
  const char* exponent;
  bool valid;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.raw << " count " << c.modulusSize; }

class RawSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RawSplitTest, ModulusIsTheFirstCountBytes) {
  const SplitCase& c = GetParam();
  // The bytes after the count are the exponent. A count at or past the end, as 3 or 5 for three
  // bytes, takes them all and leaves no exponent; a count of 0 leaves no modulus. Either way the
  // key is invalid and evpKey() is null.
  const PublicKey key(QByteArray::fromHex(c.raw), c.modulusSize);
  EXPECT_EQ(key.modulus().toHex(), QByteArray(c.modulus));
  EXPECT_EQ(key.exponent().toHex(), QByteArray(c.exponent));
  EXPECT_EQ(key.isValid(), c.valid);
  EXPECT_EQ(key.evpKey() != nullptr, c.valid);
}

INSTANTIATE_TEST_SUITE_P(Counts, RawSplitTest,
                         ::testing::Values(SplitCase{"000102", 2, "0001", "02", true},
                                           SplitCase{"000102", 3, "000102", "", false},
                                           SplitCase{"000102", 5, "000102", "", false},
                                           SplitCase{"000102", 0, "", "000102", false},
                                           SplitCase{"", 0, "", "", false}));

TEST(PublicKey, DerIsThePkcs1SequenceOfTheNumbers) {
  // 30 07 opens a sequence of 7 bytes. 02 02 00c5 is an integer of two bytes: 0xc5 has its top bit
  // set and would read as negative without the zero. 02 01 03 is the exponent. fromHex skips the
  // spaces.
  const QByteArray expected = QByteArray::fromHex("30070202 00c5 020103");
  // As one byte, and as sent by a server with a leading zero byte: the zero
  // is kept in the container but the DER is that of the number.
  for (const char* raw : {"c503", "00c503"}) {
    const QByteArray bytes = QByteArray::fromHex(raw);
    const PublicKey key(bytes, bytes.size() - 1);
    EXPECT_EQ(key.modulus(), bytes.chopped(1));
    EXPECT_EQ(key.toDer().toHex(), expected.toHex()) << raw;
    EXPECT_EQ(key.encode(PublicKeyEncoding::Der).toHex(), expected.toHex()) << raw;
  }
}

TEST(PublicKey, UnsupportedEncodingGivesTheMarker) {
  const PublicKey key(QByteArray::fromHex("c503"), 1);
  test::LogCapture capture;
  EXPECT_EQ(key.encode(2), kMarker);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{"Unsupported public key encoding scheme"});
}

TEST(PublicKey, InvalidContainerEncodesToTheMarker) {
  // The second container has a count of 2 for two bytes, hence no exponent.
  for (const PublicKey& key : {PublicKey(), PublicKey(QByteArray::fromHex("c503"), 2)}) {
    ASSERT_FALSE(key.isValid());
    for (int encoding : {0, 1, 2}) {
      EXPECT_EQ(key.encode(encoding), kMarker) << encoding;
    }
    EXPECT_EQ(key.toDer(), kMarker);
    EXPECT_EQ(key.toPem(), kMarker);
    EXPECT_EQ(key.evpKey(), nullptr);
  }
}

TEST(PublicKey, CopiesShareTheKeyAndReleaseItOnce) {
  // On the heap, so that it can be destroyed while its copies are still in use.
  auto* original = new PublicKey(QByteArray::fromHex("00c503"), 2);
  EVP_PKEY* shared = original->evpKey();
  ASSERT_NE(shared, nullptr);
  // The test holds a reference of its own: had the copies released more than
  // theirs, the sanitizers would report the use below; had they released less,
  // a leak.
  ASSERT_EQ(EVP_PKEY_up_ref(shared), 1);
  {
    const PublicKey copy(*original);
    // Starts with a key of its own, which the assignment has to release.
    PublicKey assigned(QByteArray::fromHex("00c703"), 2);
    assigned = copy;
    const PublicKey& self = assigned;
    // Self-assignment has to leave the number of references as it was.
    assigned = self;
    EXPECT_EQ(copy.evpKey(), shared);
    EXPECT_EQ(assigned.evpKey(), shared);
    delete original;
    EXPECT_EQ(assigned.toDer(), QByteArray::fromHex("3007020200c5020103"));
  }
  // The copies are gone by now and only the test's own reference keeps the key alive; 0xc5 has 8
  // significant bits.
  EXPECT_EQ(EVP_PKEY_get_bits(shared), 8);
  EVP_PKEY_free(shared);
}

TEST(PublicKey, PemOfAVeryLargeKeyIsWhole) {
  // A 16384-bit modulus: its PEM is far longer than the 2000 bytes that hold
  // any key of up to about 10,000 bits, and must not be cut short.
  const QByteArray modulus = QByteArray(1, '\0') + QByteArray(1, '\xc1') + QByteArray(2047, '\x5b');
  const PublicKey key(modulus + QByteArray::fromHex("010001"), static_cast<int>(modulus.size()));
  const QByteArray pem = key.toPem();
  ASSERT_GT(pem.size(), 2000);
  ASSERT_TRUE(pem.endsWith("\n-----END PUBLIC KEY-----\n"));
  QByteArray body = pem;
  body.replace("-----BEGIN PUBLIC KEY-----", "").replace("-----END PUBLIC KEY-----", "");
  // The SubjectPublicKeyInfo ends with the PKCS#1 key as its bit string.
  EXPECT_TRUE(QByteArray::fromBase64(body.replace("\n", "")).endsWith(key.toDer()));
}

// The `openssl` command's own reading of a file.
QString openssl(const QStringList& arguments) {
  // EXPECT and not ASSERT in these helpers, because ASSERT returns without a value and so compiles
  // only in a void function.
  const QString program = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  EXPECT_FALSE(program.isEmpty()) << "the openssl command is needed";
  QProcess process;
  process.start(program, arguments);
  EXPECT_TRUE(process.waitForFinished());
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& content) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  // The file is closed, and its buffer written out, when `file` goes out of scope, so a command
  // started later finds the whole content.
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(file.write(content), content.size());
  return path;
}

// "Modulus:" block and exponent of `openssl ... -text` output.
std::pair<QByteArray, QString> numbersOfText(const QString& text) {
  // The character class holds lower-case hex, colons and white space, so the match stops at the
  // capital E of Exponent. A block 00:c5:1f gives the bytes 00 c5 1f; the exponent stays decimal
  // text.
  const QRegularExpression block(QStringLiteral("Modulus:\\s*([0-9a-f:\\s]+)Exponent: (\\d+)"));
  const QRegularExpressionMatch match = block.match(text);
  EXPECT_TRUE(match.hasMatch()) << text.toStdString();
  QString hex = match.captured(1);
  hex.remove(QRegularExpression(QStringLiteral("[:\\s]")));
  return {QByteArray::fromHex(hex.toLatin1()), match.captured(2)};
}

TEST(PublicKey, EncodingsReadBackByTheOpensslCommand) {
  const test::PkeyPtr generated = test::generateRsaKey(2048);
  const test::RawPublicKey raw = test::rawPublicKey(generated.get());
  ASSERT_EQ(raw.modulus.size(), 257);
  const PublicKey key(raw.raw(), raw.modulusSize());
  const QByteArray der = key.encode(PublicKeyEncoding::Der);
  const QByteArray pem = key.encode(PublicKeyEncoding::Pem);
  ASSERT_NE(der, kMarker);
  ASSERT_NE(pem, kMarker);
  EXPECT_TRUE(pem.startsWith("-----BEGIN PUBLIC KEY-----\n"));
  EXPECT_TRUE(pem.endsWith("\n-----END PUBLIC KEY-----\n"));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString derPath = writeFile(dir, "key.der", der);
  const QString pemPath = writeFile(dir, "key.pem", pem);

  const QString modulusLine =
      openssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", derPath, "-noout", "-modulus"});
  // -modulus prints the bare number in upper case, so the leading zero byte is dropped here; -text
  // shows that byte, because the top bit of the modulus is set, and is compared with all 257
  // bytes.
  EXPECT_EQ(modulusLine.trimmed().toLatin1(), "Modulus=" + raw.modulus.mid(1).toHex().toUpper());

  const auto [derModulus, derExponent] = numbersOfText(
      openssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in", derPath, "-noout", "-text"}));
  EXPECT_EQ(derModulus, raw.modulus);
  EXPECT_EQ(derExponent, QStringLiteral("65537"));

  // The PEM holds a SubjectPublicKeyInfo, hence pkey -pubin, while the DER is the bare PKCS#1 key
  // that -RSAPublicKey_in reads.
  const auto [pemModulus, pemExponent] =
      numbersOfText(openssl({"pkey", "-pubin", "-in", pemPath, "-noout", "-text"}));
  EXPECT_EQ(pemModulus, raw.modulus);
  EXPECT_EQ(pemExponent, QStringLiteral("65537"));
}

}  // namespace
}  // namespace zarn
