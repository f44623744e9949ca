/*
 * Builds public keys of chosen size and exponent and checks which of them checkReturnedKeyStrength
 * accepts. A table row becomes a modulus through modulusOf, is joined with its exponent and split
 * again by PublicKey; the verdict is then read from both the return code and the number of error
 * lines. A last test pins the wording of those lines.
 */
#include "crypto/key_strength.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <string>

#include "crypto/public_key.h"
#include "log_capture.h"

namespace zarn {
namespace {

// A modulus of `bits` significant bits in `bytes` bytes (leading zero bytes
// fill the rest), odd like every RSA modulus.
QByteArray modulusOf(int bits, int bytes) {
  // For 2047 bits in 257 bytes: 256 significant bytes, one zero byte before them, and 2047 - 255 *
  // 8 = 7 bits in the top byte, which becomes 0x40 | 0x01 = 0x41. `bytes` must not be below the
  // significant bytes, and `bits` must be above 8, since the last byte is overwritten and would
  // otherwise be the top one.
  const int significantBytes = (bits + 7) / 8;
  QByteArray modulus(bytes - significantBytes, '\0');
  const int topBits = bits - (significantBytes - 1) * 8;
  modulus.append(static_cast<char>((1 << (topBits - 1)) | 0x01));
  modulus.append(QByteArray(significantBytes - 1, '\x5a'));
  modulus[modulus.size() - 1] = '\x5b';
  return modulus;
}

struct StrengthCase {
  const char* name;
  int modulusBits;
  int modulusBytes;
  const char* exponentHex;
  bool accepted;
};

void PrintTo(const StrengthCase& c, std::ostream* os) { *os << c.name; }

class KeyStrengthTest : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(KeyStrengthTest, RefusesKeysThatProveNothing) {
  const StrengthCase& c = GetParam();
  const QByteArray modulus = modulusOf(c.modulusBits, c.modulusBytes);
  const PublicKey key(modulus + QByteArray::fromHex(c.exponentHex),
                      static_cast<int>(modulus.size()));
  // Without this, a refusal might stem from a container that never took the numbers, and the row
  // would say nothing of the strength check.
  ASSERT_TRUE(key.isValid()) << "the container itself takes any numbers";
  test::LogCapture capture;

  const ReturnCode rc = checkReturnedKeyStrength(key);

  EXPECT_EQ(rc, c.accepted ? Ok : PublicKeyError);
  EXPECT_EQ(capture.lines(log::Level::Error).size(), c.accepted ? 0 : 1);
}

// 2047 bits in 257 bytes must fail although there are more than 256 bytes, so bits have to be
// counted; 0x0101 = 257 must pass although its last byte is 1, so the exponent has to be read as a
// whole number.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyStrengthTest,
    ::testing::Values(StrengthCase{"Rsa2048F4", 2048, 256, "010001", true},
                      StrengthCase{"Rsa2048WithLeadingZeroByte", 2048, 257, "010001", true},
                      StrengthCase{"Rsa4096", 4096, 512, "010001", true},
                      StrengthCase{"ExponentThree", 2048, 256, "03", true},
                      StrengthCase{"ExponentWithLeadingZeros", 2048, 256, "00000003", true},
                      StrengthCase{"OddExponentEndingInOne", 2048, 256, "0101", true},
                      StrengthCase{"ExponentOne", 2048, 256, "01", false},
                      StrengthCase{"ExponentOneWithLeadingZeros", 2048, 256, "000001", false},
                      StrengthCase{"ExponentTwo", 2048, 256, "02", false},
                      StrengthCase{"ExponentZero", 2048, 256, "00", false},
                      StrengthCase{"EvenExponent65536", 2048, 256, "010000", false},
                      StrengthCase{"EvenExponent256", 2048, 256, "0100", false},
                      StrengthCase{"Modulus2047Bits", 2047, 256, "010001", false},
                      StrengthCase{"Modulus2047BitsIn257Bytes", 2047, 257, "010001", false},
                      StrengthCase{"Modulus1024Bits", 1024, 128, "010001", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(KeyStrength, NamesTheFaultInItsLine) {
  const QByteArray shortModulus = modulusOf(1024, 128);
  const PublicKey weakModulus(shortModulus + QByteArray::fromHex("010001"), 128);
  const QByteArray modulus = modulusOf(2048, 256);
  const PublicKey exponentOne(modulus + QByteArray::fromHex("01"), 256);
  // One capture spans both calls, so the list compared below also fixes the order and admits no
  // further error line.
  test::LogCapture capture;

  EXPECT_EQ(checkReturnedKeyStrength(weakModulus), PublicKeyError);
  EXPECT_EQ(checkReturnedKeyStrength(exponentOne), PublicKeyError);

  EXPECT_EQ(
      capture.lines(log::Level::Error),
      (QStringList{QStringLiteral("Public key refused: the modulus has 1024 bits, fewer than 2048"),
                   QStringLiteral("Public key refused: the exponent \"01\" is even or below 3")}));
}

}  // namespace
}  // namespace zarn
