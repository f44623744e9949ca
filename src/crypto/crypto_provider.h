// Hashing of the data to sign and verification of returned signatures.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

#include "core/arg_ids.h"
#include "core/return_code.h"

namespace zarn {

class PublicKey;

class CryptoProvider {
 public:
  // Initialises OpenSSL with all ciphers and digests.
  CryptoProvider();

  // `out` holds exactly the digest on Ok and is empty otherwise; InternalError
  // for NotSet or an OpenSSL failure. The data is read once, in place.
  ReturnCode hashData(HashAlgorithm algorithm, const unsigned char* data, std::size_t length,
                      QByteArray& out) const;

  // Verifies `signature` over the data with the key: PKCS#1 v1.5 with the
  // digest named by hashName ("SHA256", "SHA384", "SHA512"), or PSS with
  // SHA-256, MGF1-SHA-256 and any salt length. The signature must be exactly
  // as long as the key's modulus. `precomputedDigest`, when given, is the
  // hashName digest of the data that the caller computed already (the hash of
  // the sign request); it is verified directly instead of hashing the data
  // again (for PSS only when hashName is "SHA256"). SignatureVerificationFailed
  // when the signature does not verify, has another length, or the key or the
  // digest name is unusable; PublicKeyError when a PSS signature cannot be
  // decrypted with the key; InternalError for an unknown scheme.
  ReturnCode verifySignature(SignatureScheme scheme, const unsigned char* data, std::size_t length,
                             const QByteArray& signature, const PublicKey& key,
                             const QString& hashName,
                             const QByteArray& precomputedDigest = QByteArray()) const;
};

}  // namespace zarn
