// Independent OpenSSL checks of what the library hands out: digests, the
// DER public key and the signature, computed here without the library.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <memory>

namespace zarn::test {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

enum class RsaPadding { Pkcs1v15, Pss };

// The digest of `data` by OpenSSL digest name ("SHA256", ...).
QByteArray digestOf(const char* digestName, const QByteArray& data);

// A key from a PKCS#1 RSAPublicKey DER; null unless the bytes are exactly
// one such structure (a SubjectPublicKeyInfo or trailing bytes are refused).
PkeyPtr keyFromPkcs1Der(const QByteArray& der);

// An RSA public key made of these big-endian numbers, whatever they are (an
// exponent of 1 included); null when OpenSSL cannot build it.
PkeyPtr keyFromNumbers(const QByteArray& modulus, const QByteArray& exponent);

// The modulus or public exponent of an RSA key, big-endian without leading
// zero bytes.
QByteArray rsaModulus(EVP_PKEY* key);
QByteArray rsaExponent(EVP_PKEY* key);

// Big-endian bytes without leading zero bytes, as a number is compared.
QByteArray withoutLeadingZeros(const QByteArray& number);

// PSS is checked with MGF1-SHA256 and the salt length taken from the signature.
bool signatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                       const QByteArray& data, const QByteArray& signature);

}  // namespace zarn::test
