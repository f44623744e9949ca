// RSA keys, digests and signatures made and checked with OpenSSL alone, so
// that tests never take the library's word for its own keys and signatures.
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

// The digest of `data` by OpenSSL digest name ("SHA256", ...); empty for a
// name OpenSSL does not know.
QByteArray digestOf(const char* digestName, const QByteArray& data);

// A fresh key pair; throws when OpenSSL cannot make one.
PkeyPtr generateRsaKey(int bits);

// A key from a PKCS#1 RSAPublicKey DER; null unless the bytes are exactly
// one such structure: encoding the key again must give the same bytes, so a
// SubjectPublicKeyInfo, a non-minimal length or trailing bytes are refused.
PkeyPtr keyFromPkcs1Der(const QByteArray& der);

// A key from a "BEGIN PUBLIC KEY" PEM text; null unless it holds an RSA key.
PkeyPtr keyFromPem(const QByteArray& pem);

// An RSA public key made of these big-endian numbers, whatever they are (an
// exponent of 1 included); null when OpenSSL cannot build it.
PkeyPtr keyFromNumbers(const QByteArray& modulus, const QByteArray& exponent);

// The PKCS#1 RSAPublicKey DER of a key.
QByteArray pkcs1Der(EVP_PKEY* key);

// The modulus or public exponent of an RSA key, big-endian without leading
// zero bytes; empty for a null key.
QByteArray rsaModulus(EVP_PKEY* key);
QByteArray rsaExponent(EVP_PKEY* key);

// Big-endian bytes without leading zero bytes, as a number is compared.
QByteArray withoutLeadingZeros(const QByteArray& number);

// A key's public numbers, compared as numbers.
struct RsaNumbers {
  QByteArray modulus;   // big-endian, no leading zero
  QByteArray exponent;  // big-endian, no leading zero
  bool operator==(const RsaNumbers& other) const {
    return modulus == other.modulus && exponent == other.exponent;
  }
};
RsaNumbers numbersOf(EVP_PKEY* key);
// The numbers of a key handed out as PKCS#1 DER (held to keyFromPkcs1Der's
// strictness) or as PEM text; false when the bytes are no such key.
bool numbersFromPkcs1Der(const QByteArray& der, RsaNumbers& numbers);
bool numbersFromPem(const QByteArray& pem, RsaNumbers& numbers);

// The public numbers as the signing server sends them: the modulus with a
// leading zero byte, then the exponent.
struct RawPublicKey {
  QByteArray modulus;
  QByteArray exponent;
  QByteArray raw() const { return modulus + exponent; }
  int modulusSize() const { return static_cast<int>(modulus.size()); }
};
RawPublicKey rawPublicKey(EVP_PKEY* key);

// A freshly generated key pair by its numbers and its PKCS#1 DER form, as a
// test serves it in place of the server's key.
struct GeneratedKey {
  PkeyPtr key;
  RsaNumbers numbers;
  QByteArray der;
};
GeneratedKey generateKeyPair(int bits = 2048);

// Verification of `signature` over `data` hashed with `digestName`. PSS is
// checked with MGF1-SHA256 and the salt length taken from the signature.
bool signatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                       const QByteArray& data, const QByteArray& signature);
// The same over a digest computed beforehand.
bool digestSignatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                             const QByteArray& digest, const QByteArray& signature);

// PKCS#1 v1.5 over the data with the named digest; PSS with the digest as
// hash and MGF1 hash and a salt of saltLength bytes. Both throw on failure.
QByteArray signPkcs1v15(EVP_PKEY* key, const QByteArray& data, const char* digestName);
QByteArray signPss(EVP_PKEY* key, const QByteArray& data, const char* digestName, int saltLength);

}  // namespace zarn::test
