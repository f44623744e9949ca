/*
 * Hashes data with SHA-2 and checks RSA signatures through OpenSSL. A hash request picks a row of
 * digest function and log texts, then fills the caller's array in one pass. A verification first
 * settles the scheme, the key and the signature length, and only then goes to the PKCS#1 v1.5 or
 * the PSS verifier; the PSS path may call hashData itself. The provider keeps no state of its own,
 * but both paths use OpenSSL's per-thread error queue and empty it before they start.
 */
#include "crypto/crypto_provider.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "crypto/openssl_errors.h"
#include "crypto/public_key.h"
#include "crypto/rsa_verification.h"
#include "logging/fork_safe_mutex.h"
#include "logging/log.h"

namespace zarn {

namespace {

// What differs between the hash algorithms, so that appendDigest and hashData need no branches of
// their own.
struct DigestKind {
  const EVP_MD* (*md)();
  const char* calculating;
  const char* failed;
  const char* result;
};

const DigestKind* digestKind(HashAlgorithm algorithm) {
  static const DigestKind sha256{EVP_sha256, "Calculating SHA256 hash", "SHA256 calculation failed",
                                 "SHA256 hash:"};
  static const DigestKind sha384{EVP_sha384, "Calculating SHA384 hash", "SHA384 calculation failed",
                                 "SHA384 hash:"};
  static const DigestKind sha512{EVP_sha512, "Calculating SHA512 hash", "SHA512 calculation failed",
                                 "SHA512 hash:"};
  switch (algorithm) {
    case HashAlgorithm::Sha256:
      return &sha256;
    case HashAlgorithm::Sha384:
      return &sha384;
    case HashAlgorithm::Sha512:
      return &sha512;
    case HashAlgorithm::NotSet:
      break;
  }
  // NotSet and values outside the enumeration end here; hashData turns the null into
  // InternalError.
  return nullptr;
}

// Appends the digest of the data to `out`: one pass over the caller's buffer,
// whose length EVP_Digest takes whole (size_t), so nothing is copied or split.
ReturnCode appendDigest(const DigestKind& kind, const unsigned char* data, std::size_t length,
                        QByteArray& out) {
  const EVP_MD* md = kind.md();
  // Null data is accepted with length 0, which gives the digest of the empty message; null with
  // any other length is refused before OpenSSL reads it.
  if (md == nullptr || (data == nullptr && length != 0)) {
    return InternalError;
  }
  // Bytes already in the array stay in front: from an empty array SHA-256 resizes to 0 + 32 and
  // writes at offset 0. The old size is also what a failure cuts back to.
  const int previous = out.size();
  out.resize(previous + EVP_MD_get_size(md));
  unsigned int written = 0;
  if (!logOpenSslErrors(
          "EVP_Digest",
          EVP_Digest(data, length, reinterpret_cast<unsigned char*>(out.data()) + previous,
                     &written, md, nullptr),
          1)) {
    out.resize(previous);
    return InternalError;
  }
  ZLOG_INFO() << kind.result << out.toHex();
  return Ok;
}

}  // namespace

// OpenSSL does this initialisation once per process, so constructing further providers does not
// repeat it.
CryptoProvider::CryptoProvider() {
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

ReturnCode CryptoProvider::hashData(HashAlgorithm algorithm, const unsigned char* data,
                                    std::size_t length, QByteArray& out) const {
  // Emptied before anything can fail, so an unknown algorithm leaves no old digest behind. For the
  // same reason `data` must not point into `out`.
  out.clear();
  const DigestKind* kind = digestKind(algorithm);
  if (kind == nullptr) {
    ZLOG_ERROR() << "Unknown hash algorithm";
    return InternalError;
  }
  ZLOG_DEBUG() << kind->calculating;
  // logOpenSslErrors reports the oldest queued error, so leftovers from earlier calls must go
  // first.
  ERR_clear_error();
  const ReturnCode rc = appendDigest(*kind, data, length, out);
  if (rc != Ok) {
    ZLOG_ERROR() << kind->failed;
    out.clear();
  }
  return rc;
}

ReturnCode CryptoProvider::verifySignature(SignatureScheme scheme, const unsigned char* data,
                                           std::size_t length, const QByteArray& signature,
                                           const PublicKey& key, const QString& hashName,
                                           const QByteArray& precomputedDigest) const {
  // OpenSSL's own locks (its method store) are taken here: not split by a
  // fork (fork_safe_mutex.h).
  const ForkGatePass pass;
  if (scheme != SignatureScheme::Pkcs1v15 && scheme != SignatureScheme::Pss) {
    ZLOG_ERROR() << "Undetermined signature scheme";
    return InternalError;
  }
  // Borrowed from `key`, which keeps ownership; it must not be freed here.
  EVP_PKEY* evp = key.evpKey();
  if (evp == nullptr) {
    return SignatureVerificationFailed;
  }
  // The key's own size, not the modulus byte count as sent: servers send the
  // modulus with a leading zero byte, one byte longer than any signature.
  const int keySize = EVP_PKEY_get_size(evp);
  // A 2048-bit key needs exactly 256 bytes, even when its modulus arrived as 257.
  if (signature.size() != keySize) {
    ZLOG_ERROR() << "Signature length" << signature.size() << "does not match the key size"
                 << keySize;
    return SignatureVerificationFailed;
  }
  ERR_clear_error();

  if (scheme == SignatureScheme::Pkcs1v15) {
    return verifyPkcs1v15(evp, data, length, precomputedDigest, signature, hashName);
  }
  QByteArray digest;
  // PSS is checked with SHA-256 whatever hashName says, so a digest made with SHA384, for example,
  // cannot be used and the data is hashed again.
  if (!precomputedDigest.isEmpty() && hashName == QLatin1String("SHA256")) {
    digest = precomputedDigest;
  } else {
    ZARN_RETURN_IF_FAILED(hashData(HashAlgorithm::Sha256, data, length, digest));
  }
  return verifyPss(evp, signature, digest);
}

}  // namespace zarn
