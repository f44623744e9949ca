/*
 * Computes a digest in one call or from parts, with multiPart_ choosing the path. The first update
 * creates the OpenSSL context through start, and finish completes it; without any update, finish
 * hashes its own argument. An object serves one digest, as finish gives up the context.
 */
#include "digest_operation.h"

#include <openssl/err.h>

#include "retired_contexts.h"

namespace zarn::pkcs11 {

const HashAlgorithm* digestMechanism(CK_MECHANISM_TYPE type) {
  switch (type) {
    case CKM_SHA256:
      return &kSha256;
    case CKM_SHA384:
      return &kSha384;
    case CKM_SHA512:
      return &kSha512;
    default:
      return nullptr;
  }
}

const std::vector<CK_MECHANISM_TYPE>& digestMechanismTypes() {
  static const std::vector<CK_MECHANISM_TYPE> types{CKM_SHA256, CKM_SHA384, CKM_SHA512};
  return types;
}

DigestOperation::~DigestOperation() { retireDigestContext(context_); }

CK_RV DigestOperation::start() {
  if (context_ != nullptr) return CKR_OK;
  context_ = EVP_MD_CTX_new();
  if (context_ == nullptr || EVP_DigestInit_ex(context_, hash_.md(), nullptr) != 1) {
    ERR_clear_error();
    return CKR_HOST_MEMORY;
  }
  return CKR_OK;
}

CK_RV DigestOperation::update(const unsigned char* data, std::size_t length) {
  // Set even for an empty part, and before start can fail, so finish then takes the context path.
  multiPart_ = true;
  const CK_RV rv = start();
  if (rv != CKR_OK) return rv;
  if (length > 0 && EVP_DigestUpdate(context_, data, length) != 1) {
    ERR_clear_error();
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

CK_RV DigestOperation::finish(const unsigned char* data, std::size_t length, Bytes& digest) {
  digest.assign(EVP_MAX_MD_SIZE, 0);
  unsigned int size = 0;
  int ok = 0;
  if (multiPart_) {
    ok = context_ != nullptr ? EVP_DigestFinal_ex(context_, digest.data(), &size) : 0;
  } else {
    // Gives EVP_Digest a valid address when the input is null and the length is zero.
    static const unsigned char kNothing = 0;
    ok = EVP_Digest(data != nullptr ? data : &kNothing, length, digest.data(), &size, hash_.md(),
                    nullptr);
  }
  EVP_MD_CTX_free(context_);
  context_ = nullptr;
  ERR_clear_error();
  // The buffer has room for the largest digest and is cut to the real size, such as 32 bytes for
  // SHA-256.
  if (ok != 1 || size != hash_.size) return CKR_FUNCTION_FAILED;
  digest.resize(size);
  return CKR_OK;
}

}  // namespace zarn::pkcs11
