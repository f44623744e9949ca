/*
 * Decides whether an RSA key's numbers are strong enough, working on the raw big-endian bytes
 * rather than on the OpenSSL key. Leading zeros are stripped before either number is judged, and
 * the exponent is judged before the modulus.
 */
#include "crypto/key_strength.h"

#include <QByteArray>

#include "crypto/public_key.h"
#include "logging/log.h"

namespace zarn {

namespace {

// The big-endian number without its leading zero bytes.
QByteArray significant(const QByteArray& number) {
  // A number of zero bytes only becomes empty, which the callers treat as zero.
  int first = 0;
  while (first < number.size() && number.at(first) == '\0') {
    ++first;
  }
  return number.mid(first);
}

// For example 01 00 01 gives 2 * 8 + 1 = 17 bits.
int bitLength(const QByteArray& number) {
  const QByteArray digits = significant(number);
  if (digits.isEmpty()) {
    return 0;
  }
  int topBits = 0;
  for (auto top = static_cast<unsigned char>(digits.at(0)); top != 0; top >>= 1) {
    ++topBits;
  }
  return (digits.size() - 1) * 8 + topBits;
}

}  // namespace

ReturnCode checkReturnedKeyStrength(const PublicKey& key) {
  const QByteArray exponent = significant(key.exponent());
  const bool belowThree = exponent.isEmpty() ||
                          (exponent.size() == 1 && static_cast<unsigned char>(exponent.at(0)) < 3);
  // The last byte is the lowest, so its low bit decides.
  const bool even = !exponent.isEmpty() && (exponent.at(exponent.size() - 1) & 1) == 0;
  if (belowThree || even) {
    ZLOG_ERROR() << "Public key refused: the exponent" << exponent.toHex() << "is even or below 3";
    return PublicKeyError;
  }
  // A modulus of 256 significant bytes starting with 7F has 2047 bits and is refused.
  const int modulusBits = bitLength(key.modulus());
  if (modulusBits < kMinimumModulusBits) {
    ZLOG_ERROR() << "Public key refused: the modulus has" << modulusBits << "bits, fewer than"
                 << kMinimumModulusBits;
    return PublicKeyError;
  }
  return Ok;
}

}  // namespace zarn
