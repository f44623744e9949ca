// One signing operation of a session, from C_SignInit to the signature:
// the mechanism, the key, and what has been fed so far. It turns the input
// into the digest the service signs; the signing itself is remote_signature.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "catalogue_names.h"
#include "mechanisms.h"
#include "p11.h"
#include "token_key.h"

namespace zarn::pkcs11 {

class SignOperation {
 public:
  SignOperation(const Mechanism& mechanism, std::shared_ptr<const TokenKey> key);
  // Never calls OpenSSL (see retired_contexts.h).
  ~SignOperation();
  SignOperation(const SignOperation&) = delete;
  SignOperation& operator=(const SignOperation&) = delete;

  const Mechanism& mechanism() const { return mechanism_; }
  const TokenKey& key() const { return *key_; }
  std::size_t signatureSize() const { return key_->publicKey.size(); }
  bool multiPart() const { return multiPart_; }

  // C_SignUpdate: hashed at once, or kept for a mechanism that takes the
  // digest (it is small). CKR_DATA_LEN_RANGE when that grows too large.
  CK_RV update(const unsigned char* data, std::size_t length);

  // The digest to sign, from `data` (C_Sign) or from the parts fed before
  // (C_SignFinal, data null). CKR_DATA_INVALID for an RSA_PKCS input that
  // is not a DigestInfo of SHA-256/384/512, CKR_DATA_LEN_RANGE for a PSS
  // input that is not a SHA-256 digest.
  CK_RV digest(const unsigned char* data, std::size_t length, const HashAlgorithm*& hash,
               Bytes& digest);

 private:
  const Mechanism& mechanism_;
  std::shared_ptr<const TokenKey> key_;
  bool multiPart_ = false;
  EVP_MD_CTX* context_ = nullptr;
  Bytes collected_;
};

}  // namespace zarn::pkcs11
