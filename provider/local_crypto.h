// OpenSSL work the provider does itself: hashing a message and checking
// each signature against the key before it is handed out. It runs in a
// library context of its own with OpenSSL's default provider, so that it
// never depends on what the host has loaded (this provider included) or
// configured.
#pragma once

#include <openssl/evp.h>

#include <mutex>

#include "key_service.h"

namespace zarn::provider {

struct RsaNumbers {
  Bytes modulus;
  Bytes exponent;
};

// The private context (made on first use, kept for the process).
OSSL_LIB_CTX* localContext();

// The digest of that name ("SHA256", "SHA2-256", "sha384", ...) when it is
// one the service signs; false otherwise.
bool digestByName(const char* name, Digest& digest);
const char* digestName(Digest digest);  // "SHA256"
std::size_t digestSize(Digest digest);
// Fetched from the private context; the caller frees it.
EVP_MD* fetchDigest(Digest digest);

// A public key of the default provider in the private context, or null.
EVP_PKEY* publicKey(const RsaNumbers& key);

// PKCS#1 v1.5 over a DigestInfo of `digest`, or PSS with MGF1 of the same
// digest and a 32-byte salt.
bool signatureVerifies(const RsaNumbers& key, Padding padding, Digest digest, const Bytes& hash,
                       const Bytes& signature);

// The lock of the keys the checks use (for the fork handlers).
std::mutex& checkingKeysMutex();

// SubjectPublicKeyInfo DER of the key.
Bytes subjectPublicKeyInfo(const RsaNumbers& key);

// The digest and hash in a DER DigestInfo of SHA-256, -384 or -512; false
// for anything else.
bool readDigestInfo(const unsigned char* der, std::size_t length, Digest& digest, Bytes& hash);

// The DER AlgorithmIdentifier of the signature (for certificates and CMS).
Bytes algorithmIdentifier(Padding padding, Digest digest);

}  // namespace zarn::provider
