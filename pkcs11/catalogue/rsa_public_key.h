// An RSA public key as two big-endian numbers, with the encodings the token
// hands out and the OpenSSL key that checks signatures. Keys are always
// decoded from DER: a host that makes an OpenSSL engine its default for RSA
// (openssl -engine pkcs11) leaves no other way that works in its process.
#pragma once

#include <openssl/evp.h>

#include "bytes.h"

namespace zarn::catalogue {

struct RsaPublicKey {
  Bytes modulus;   // without leading zero bytes
  Bytes exponent;  // without leading zero bytes

  // Bytes of a signature: the modulus length.
  std::size_t size() const { return modulus.size(); }
  bool operator==(const RsaPublicKey& other) const {
    return modulus == other.modulus && exponent == other.exponent;
  }
};

// From a PKCS#1 RSAPublicKey DER, exactly one structure; false otherwise.
bool readRsaPublicKey(const Bytes& der, RsaPublicKey& key);

// PKCS#1 RSAPublicKey and SubjectPublicKeyInfo DER of the key.
Bytes rsaPublicKeyDer(const RsaPublicKey& key);
Bytes subjectPublicKeyInfoDer(const RsaPublicKey& key);

// A new OpenSSL key (the caller frees it), or null.
EVP_PKEY* openSslKey(const RsaPublicKey& key);

}  // namespace zarn::catalogue
