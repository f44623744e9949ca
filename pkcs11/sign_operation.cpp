/*
 * Produces the digest in one of two ways, chosen by the mechanism's moduleHash. When it is null
 * the host supplies the digest, whose bytes are collected and checked at the end; otherwise the
 * input is hashed here through EVP. A finished or failed operation is not reset for reuse, so the
 * caller discards it.
 */
#include "sign_operation.h"

#include <openssl/err.h>

#include "digest_info.h"
#include "retired_contexts.h"

namespace zarn::pkcs11 {

namespace {

// Above any DigestInfo of the hashes taken.
constexpr std::size_t kMaxCollectedBytes = 512;

}  // namespace

// The mechanism is kept by reference and must outlive the operation; the key is kept alive by
// shared ownership.
SignOperation::SignOperation(const Mechanism& mechanism, std::shared_ptr<const TokenKey> key)
    : mechanism_(mechanism), key_(std::move(key)) {}

SignOperation::~SignOperation() { retireDigestContext(context_); }

CK_RV SignOperation::update(const unsigned char* data, std::size_t length) {
  // Set even for an empty part, so C_Sign is refused from then on.
  multiPart_ = true;
  if (mechanism_.moduleHash == nullptr) {
    // Tested before anything is added: with 500 bytes collected, 12 more fit and 13 are refused.
    if (collected_.size() + length > kMaxCollectedBytes) return CKR_DATA_LEN_RANGE;
    collected_.insert(collected_.end(), data, data + length);
    return CKR_OK;
  }
  if (context_ == nullptr) {
    context_ = EVP_MD_CTX_new();
    if (context_ == nullptr ||
        EVP_DigestInit_ex(context_, mechanism_.moduleHash->md(), nullptr) != 1) {
      ERR_clear_error();
      return CKR_HOST_MEMORY;
    }
  }
  if (length > 0 && EVP_DigestUpdate(context_, data, length) != 1) {
    ERR_clear_error();
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

CK_RV SignOperation::digest(const unsigned char* data, std::size_t length,
                            const HashAlgorithm*& hash, Bytes& digest) {
  const unsigned char* input = data;
  std::size_t inputLength = length;
  if (multiPart_ && mechanism_.moduleHash == nullptr) {
    input = collected_.data();
    inputLength = collected_.size();
  }
  if (mechanism_.moduleHash == nullptr) {
    if (mechanism_.padding == Padding::Pkcs1v15) {
      hash = readDigestInfo(input, inputLength, digest);
      return hash != nullptr ? CKR_OK : CKR_DATA_INVALID;
    }
    if (inputLength != kSha256.size) return CKR_DATA_LEN_RANGE;
    hash = &kSha256;
    digest.assign(input, input + inputLength);
    return CKR_OK;
  }

  hash = mechanism_.moduleHash;
  // Sized for the largest EVP digest because the real size is known only afterwards; for SHA-256
  // it shrinks to 32 below.
  digest.assign(EVP_MAX_MD_SIZE, 0);
  unsigned int size = 0;
  int ok = 0;
  if (multiPart_) {
    ok = context_ != nullptr ? EVP_DigestFinal_ex(context_, digest.data(), &size) : 0;
    EVP_MD_CTX_free(context_);
    // Cleared so that the destructor does not retire a context already freed.
    context_ = nullptr;
  } else {
    static const unsigned char kNothing = 0;
    // An empty message may come with a null pointer, so EVP gets a valid address with length 0.
    ok = EVP_Digest(data != nullptr ? data : &kNothing, length, digest.data(), &size, hash->md(),
                    nullptr);
  }
  ERR_clear_error();
  if (ok != 1 || size != hash->size) return CKR_FUNCTION_FAILED;
  digest.resize(size);
  return CKR_OK;
}

}  // namespace zarn::pkcs11
