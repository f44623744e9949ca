/*
 * Judges an RSA key by its numbers alone, dropping leading zeros first so that padding cannot make
 * a modulus or exponent look larger.
 */
#include "rsa_oracle.h"

namespace zarn::fuzz {

namespace {

int significantBits(const QByteArray& number) {
  const QByteArray digits = test::withoutLeadingZeros(number);
  if (digits.isEmpty()) {
    return 0;
  }
  int bits = 8 * static_cast<int>(digits.size());
  // For 01 00 01 the count starts at 24 and loses 7 for the zeros above the first set bit, giving
  // 17. The first byte is non-zero after stripping, so the loop ends.
  for (unsigned first = static_cast<unsigned char>(digits.front()); (first & 0x80u) == 0;
       first <<= 1) {
    --bits;
  }
  return bits;
}

}  // namespace

bool isStrongKey(const test::RsaNumbers& key) {
  const QByteArray e = test::withoutLeadingZeros(key.exponent);
  if (e.isEmpty() || (static_cast<unsigned char>(e.back()) & 1u) == 0) {
    return false;
  }
  return significantBits(key.modulus) >= 2048 &&
         (e.size() > 1 || static_cast<unsigned char>(e.front()) >= 3);
}

}  // namespace zarn::fuzz
