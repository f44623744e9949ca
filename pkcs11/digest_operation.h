// A digest operation of a session (C_DigestInit to C_Digest or
// C_DigestFinal): SHA-256, SHA-384 or SHA-512 in software. Hosts such as
// Java's SunPKCS11 hash through the token before they sign with PSS.
#pragma once

#include <openssl/evp.h>

#include "catalogue_names.h"
#include "mechanisms.h"
#include "p11.h"

namespace zarn::pkcs11 {

// The hash of a digest mechanism, or null.
const HashAlgorithm* digestMechanism(CK_MECHANISM_TYPE type);
const std::vector<CK_MECHANISM_TYPE>& digestMechanismTypes();

class DigestOperation {
 public:
  explicit DigestOperation(const HashAlgorithm& hash) : hash_(hash) {}
  // Never calls OpenSSL (see retired_contexts.h).
  ~DigestOperation();
  DigestOperation(const DigestOperation&) = delete;
  DigestOperation& operator=(const DigestOperation&) = delete;

  const HashAlgorithm& hash() const { return hash_; }
  bool multiPart() const { return multiPart_; }

  CK_RV update(const unsigned char* data, std::size_t length);
  // The digest of `data` (C_Digest) or of the parts fed before
  // (C_DigestFinal, data null).
  CK_RV finish(const unsigned char* data, std::size_t length, Bytes& digest);

 private:
  CK_RV start();

  const HashAlgorithm& hash_;
  bool multiPart_ = false;
  EVP_MD_CTX* context_ = nullptr;
};

}  // namespace zarn::pkcs11
