// RSA key pairs and signatures for the crypto tests, made with OpenSSL's
// current interfaces.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <memory>

namespace zarn::test {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

PkeyPtr generateRsaKey(int bits);

// The public numbers as the signing server sends them: the modulus with a
// leading zero byte, then the exponent.
struct RawPublicKey {
  QByteArray modulus;
  QByteArray exponent;
  QByteArray raw() const { return modulus + exponent; }
  int modulusSize() const { return static_cast<int>(modulus.size()); }
};
RawPublicKey rawPublicKey(EVP_PKEY* key);

// PKCS#1 v1.5 over the data with the named digest ("SHA256", ...).
QByteArray signPkcs1v15(EVP_PKEY* key, const QByteArray& data, const char* digestName);

// PSS over the data: hash and MGF1 hash named by digestName, salt of saltLength bytes.
QByteArray signPss(EVP_PKEY* key, const QByteArray& data, const char* digestName, int saltLength);

}  // namespace zarn::test
