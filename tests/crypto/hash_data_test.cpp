/*
 * Compares the digests that CryptoProvider::hashData gives with known answers, by way of the
 * output array, the return code and the captured log. A table of C strings drives the
 * parameterised test over three SHA-2 algorithms; separate tests take what such a table does not
 * cover: unknown algorithms, a null pointer and a million bytes. A log capture has to exist before
 * the call whose lines it records.
 */
#include <gtest/gtest.h>

#include <QByteArray>

#include "crypto/crypto_provider.h"
#include "log_capture.h"

namespace zarn {
namespace {

// The pointer belongs to the array and holds only while that array lives unchanged; a temporary
// lasts to the end of the full expression, long enough for one hashData call.
const unsigned char* bytes(const QByteArray& a) {
  return reinterpret_cast<const unsigned char*>(a.constData());
}
std::size_t size(const QByteArray& a) { return static_cast<std::size_t>(a.size()); }

struct DigestCase {
  HashAlgorithm algorithm;
  const char* input;
  const char* hex;
  const char* label;
};

// GoogleTest finds this by argument-dependent lookup and prints, say, SHA256(abc) for a failing
// case in place of the raw bytes of the struct.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.label << '(' << c.input << ')'; }

class HashDataTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(HashDataTest, GivesExactlyTheKnownDigest) {
  const DigestCase& c = GetParam();
  const QByteArray input(c.input);
  test::LogCapture capture;
  // Filled beforehand, so that the digest must replace the old content: appending to it would fail
  // the comparison below.
  QByteArray out("stale bytes from an earlier call");
  ASSERT_EQ(CryptoProvider().hashData(c.algorithm, bytes(input), size(input), out), Ok);
  EXPECT_EQ(out.toHex(), QByteArray(c.hex));
  EXPECT_TRUE(capture.contains(QStringLiteral("Calculating %1 hash").arg(c.label)));
  EXPECT_TRUE(capture.contains(QStringLiteral("%1 hash: \"%2\"").arg(c.label, c.hex)));
}

INSTANTIATE_TEST_SUITE_P(
    KnownAnswers, HashDataTest,
    ::testing::Values(
        DigestCase{HashAlgorithm::Sha256, "",
                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "SHA256"},
        DigestCase{HashAlgorithm::Sha256, "abc",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "SHA256"},
        DigestCase{
            HashAlgorithm::Sha384, "",
            "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fb"
            "d51ad2f14898b95b",
            "SHA384"},
        DigestCase{
            HashAlgorithm::Sha384, "abc",
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc23"
            "58baeca134c825a7",
            "SHA384"},
        DigestCase{
            HashAlgorithm::Sha512, "",
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0"
            "ff8318d2877eec2f63b931bd47417a81a538327af927da3e",
            "SHA512"},
        DigestCase{
            HashAlgorithm::Sha512, "abc",
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a8"
            "36ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
            "SHA512"}));

TEST(HashData, UnknownAlgorithmFailsWithEmptyResult) {
  for (const HashAlgorithm algorithm : {HashAlgorithm::NotSet, static_cast<HashAlgorithm>(4)}) {
    test::LogCapture capture;
    // Old content must go on failure too, or a caller that ignored the return code could take it
    // for a digest.
    QByteArray out("stale");
    EXPECT_EQ(CryptoProvider().hashData(algorithm, bytes(QByteArray("abc")), 3, out),
              InternalError);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(capture.lines(log::Level::Error), QStringList{"Unknown hash algorithm"});
  }
}

TEST(HashData, NullDataOfZeroLengthIsTheEmptyInput) {
  QByteArray out;
  ASSERT_EQ(CryptoProvider().hashData(HashAlgorithm::Sha256, nullptr, 0, out), Ok);
  EXPECT_EQ(out.toHex(),
            QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// SHA-256 works on blocks of 64 bytes: 1,000,000 / 64 = 15,625 whole blocks, so the padding goes
// into one more block of its own.
TEST(HashData, LargeInputIsHashedWhole) {
  // One million 'a': the long-message answer of FIPS 180-2 for SHA-256.
  const QByteArray million(1000000, 'a');
  QByteArray out;
  ASSERT_EQ(CryptoProvider().hashData(HashAlgorithm::Sha256, bytes(million), size(million), out),
            Ok);
  EXPECT_EQ(out.toHex(),
            QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
}

}  // namespace
}  // namespace zarn
