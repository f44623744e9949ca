// Independent RSA checks with OpenSSL, so that the tests do not take the
// library's word for its own keys and signatures.
#pragma once

#include <QByteArray>

namespace zarn::test {

struct RsaNumbers {
  QByteArray modulus;   // big-endian, no leading zero
  QByteArray exponent;  // big-endian, no leading zero
  bool operator==(const RsaNumbers& other) const {
    return modulus == other.modulus && exponent == other.exponent;
  }
};

// A freshly generated 2048-bit key: its numbers and its PKCS#1 DER form.
struct GeneratedKey {
  RsaNumbers numbers;
  QByteArray der;
};
GeneratedKey generateRsaKey();

// Numbers of a PKCS#1 RSAPublicKey DER; false when the bytes are not one
// (or carry anything after it).
bool numbersFromPkcs1Der(const QByteArray& der, RsaNumbers& numbers);
// Numbers of a "BEGIN PUBLIC KEY" PEM text.
bool numbersFromPem(const QByteArray& pem, RsaNumbers& numbers);

// PKCS#1 v1.5 verification of signature over data with the digest named
// ("SHA256" ...) and the PKCS#1 DER key.
bool verifyPkcs1(const QByteArray& pkcs1Der, const char* digestName, const QByteArray& data,
                 const QByteArray& signature);

// The digest ("SHA256" ...) of data.
QByteArray digest(const char* digestName, const QByteArray& data);

}  // namespace zarn::test
