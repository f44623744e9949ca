// An RSA public key received as two raw big-endian numbers, the modulus and
// the public exponent, with the OpenSSL key built from them and its encodings.
#pragma once

#include <openssl/evp.h>
#include <QByteArray>

namespace zarn {

enum class PublicKeyEncoding : int { Der = 0, Pem = 1 };

// Copies share the OpenSSL key by reference count, so every copy (the one
// held by the argument set included) releases exactly its own reference.
class PublicKey {
 public:
  PublicKey();
  // raw = modulus bytes followed by exponent bytes; the first modulusSize
  // bytes are the modulus.
  PublicKey(const QByteArray& raw, int modulusSize);
  PublicKey(const PublicKey& other);
  PublicKey& operator=(const PublicKey& other);
  ~PublicKey();

  // Modulus and exponent are non-empty and the OpenSSL key exists.
  bool isValid() const;

  // The key for EVP verification, owned by this object; null (with an error
  // line) when the container is not valid.
  EVP_PKEY* evpKey() const;

  // DER (PKCS#1 RSAPublicKey) or PEM (SubjectPublicKeyInfo) bytes, or the
  // marker "ZARN INTERNAL ERROR STRING" on failure.
  QByteArray encode(PublicKeyEncoding encoding) const;
  QByteArray encode(int encoding) const;
  QByteArray toDer() const;
  QByteArray toPem() const;

  const QByteArray& modulus() const { return modulus_; }
  const QByteArray& exponent() const { return exponent_; }
  // Byte count of the modulus as sent, a leading zero byte included; the
  // signature length is the key's size (EVP_PKEY_get_size), not this.
  int modulusSize() const { return static_cast<int>(modulus_.size()); }

 private:
  void release();

  QByteArray modulus_;
  QByteArray exponent_;
  QByteArray der_;  // PKCS#1 RSAPublicKey of modulus_ and exponent_
  EVP_PKEY* key_ = nullptr;
};

}  // namespace zarn
