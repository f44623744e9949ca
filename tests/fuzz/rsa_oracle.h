// An RSA check made with OpenSSL alone, apart from the library's crypto
// code: the oracle of the targets that read keys and signatures.
#pragma once

#include <QByteArray>

namespace zarn::fuzz {

struct RsaNumbers {
  bool valid = false;
  QByteArray modulus;   // big-endian, no leading zero bytes
  QByteArray exponent;  // likewise
  int bits = 0;
};

// A PKCS#1 RSAPublicKey (DER) or a SubjectPublicKeyInfo (PEM).
RsaNumbers rsaFromDer(const QByteArray& der);
RsaNumbers rsaFromPem(const QByteArray& pem);

// Big-endian bytes without their leading zero bytes.
QByteArray withoutLeadingZeros(const QByteArray& number);

// The exponent is odd and at least 3 and the modulus has 2048 bits or more:
// a key that a signature can prove something with.
bool isStrongKey(const RsaNumbers& key);

// The signature over the SHA-256 of `data`, PKCS#1 v1.5 or PSS (any salt
// length), verifies under the key in PKCS#1 DER form.
bool verifiesSha256(const QByteArray& keyDer, const QByteArray& data, const QByteArray& signature,
                    bool pss);

}  // namespace zarn::fuzz
