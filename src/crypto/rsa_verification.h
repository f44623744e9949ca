// RSA signature checks behind CryptoProvider::verifySignature. Both take a
// signature whose length the caller has already matched to the key's size.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>
#include <QString>
#include <cstddef>

#include "core/return_code.h"

namespace zarn {

// RSASSA-PKCS1-v1_5 with the digest that OpenSSL knows by `digestName`. When
// `digest` is non-empty it is taken as that digest of the data, which is then
// not read; otherwise the data is hashed here. SignatureVerificationFailed
// for an unknown digest name or a signature that does not verify.
ReturnCode verifyPkcs1v15(EVP_PKEY* key, const unsigned char* data, std::size_t length,
                          const QByteArray& digest, const QByteArray& signature,
                          const QString& digestName);

// RSASSA-PSS with SHA-256, MGF1-SHA-256 and the salt length recovered from
// the signature, over the SHA-256 `digest` of the data. PublicKeyError when
// the signature cannot be decrypted with the key at all (its value is not
// below the modulus), SignatureVerificationFailed when it does not verify.
ReturnCode verifyPss(EVP_PKEY* key, const QByteArray& signature, const QByteArray& digest);

}  // namespace zarn
