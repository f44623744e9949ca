// Hashing of the data to sign and verification of returned signatures.
#pragma once

#include <QByteArray>
#include <QString>

#include "frame/arg_ids.h"
#include "frame/return_code.h"

namespace zarn {

class PublicKey;

class CryptoProvider {
 public:
  // Initialises OpenSSL with all ciphers and digests.
  CryptoProvider();

  // `out` holds exactly the digest on Ok; InternalError for NotSet or an
  // OpenSSL failure.
  ReturnCode hashData(HashAlgorithm algorithm, const unsigned char* data, std::size_t length,
                      QByteArray& out) const;

  // Verifies `signature` over the data with the key. For PKCS#1 v1.5 a
  // digest of the data that the caller computed already (`precomputedDigest`,
  // with the algorithm named by hashName) is verified directly instead of
  // hashing the data again. SignatureVerificationFailed when the signature
  // does not verify.
  ReturnCode verifySignature(SignatureScheme scheme, const unsigned char* data,
                             std::size_t length, const QByteArray& signature,
                             const PublicKey& key, const QString& hashName,
                             const QByteArray& precomputedDigest = QByteArray()) const;
};

}  // namespace zarn
