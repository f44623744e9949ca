#include "crypto/rsa_verification.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <new>
#include <vector>

#include "crypto/openssl_errors.h"
#include "crypto/openssl_ptr.h"
#include "logging/log.h"

namespace zarn {

namespace {

const unsigned char* bytes(const QByteArray& array) {
  return reinterpret_cast<const unsigned char*>(array.constData());
}

std::size_t size(const QByteArray& array) { return static_cast<std::size_t>(array.size()); }

// A verification context for `key`, or null after the error lines.
ossl::PkeyCtxPtr newContext(EVP_PKEY* key) {
  ossl::PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!ctx) {
    logOpenSslErrors("EVP_PKEY_CTX_new_from_pkey", 0, 1);
  }
  return ctx;
}

// The context of this thread's last PKCS#1 v1.5 check, kept with a
// reference to its key: the server answers every signature of an operation
// with the same key (one kept object, see rsa_key_cache.h), and setting up a
// context costs about as much as the rest of the check but the arithmetic.
// It is initialised again for every check. Only this thread uses it.
class KeptVerifyContext {
 public:
  ~KeptVerifyContext() { reset(); }

  // A context for `key`, owned by this object; null after the error lines.
  EVP_PKEY_CTX* forKey(EVP_PKEY* key) {
    if (key != key_) {
      reset();
      ossl::PkeyCtxPtr made = newContext(key);
      if (!made || EVP_PKEY_up_ref(key) != 1) {
        return nullptr;
      }
      key_ = key;
      ctx_ = made.release();
    }
    return ctx_;
  }

  // After a failed check: nothing of it is used again.
  void reset() {
    EVP_PKEY_CTX_free(ctx_);
    ctx_ = nullptr;
    EVP_PKEY_free(key_);
    key_ = nullptr;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  EVP_PKEY_CTX* ctx_ = nullptr;
};

thread_local KeptVerifyContext t_verifyContext;

}  // namespace

ReturnCode verifyPkcs1v15(EVP_PKEY* key, const unsigned char* data, std::size_t length,
                          const QByteArray& digest, const QByteArray& signature,
                          const QString& digestName) {
  ZLOG_DEBUG() << "Verify signature (PKCS#1 v1.5)";
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    ZLOG_DEBUG() << "EVP_PKEY type is RSA";
  }
  ZLOG_DEBUG() << "Signature to verify:" << signature.toHex();

  const QByteArray name = digestName.toUtf8();
  const EVP_MD* md = EVP_get_digestbyname(name.constData());
  if (md == nullptr) {
    ERR_clear_error();
    ZLOG_ERROR() << "Error defining message digest type";
    return SignatureVerificationFailed;
  }

  // With the digest of the sign request at hand, the data is not read again:
  // verifying over that digest checks the same thing as hashing anew.
  unsigned char computed[EVP_MAX_MD_SIZE];
  const unsigned char* tbs = bytes(digest);
  std::size_t tbsLength = size(digest);
  if (digest.isEmpty()) {
    unsigned int computedLength = 0;
    if (!logOpenSslErrors("EVP_Digest",
                          EVP_Digest(data, length, computed, &computedLength, md, nullptr), 1)) {
      return SignatureVerificationFailed;
    }
    tbs = computed;
    tbsLength = computedLength;
  }

  EVP_PKEY_CTX* ctx = t_verifyContext.forKey(key);
  if (ctx == nullptr || !logOpenSslErrors("EVP_PKEY_verify_init", EVP_PKEY_verify_init(ctx), 1) ||
      !logOpenSslErrors("EVP_PKEY_CTX_set_rsa_padding",
                        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING), 1) ||
      !logOpenSslErrors("EVP_PKEY_CTX_set_signature_md", EVP_PKEY_CTX_set_signature_md(ctx, md),
                        1)) {
    t_verifyContext.reset();
    return SignatureVerificationFailed;
  }
  ZLOG_DEBUG() << "Calculated hash size:" << EVP_MD_get_size(md);

  const int result = EVP_PKEY_verify(ctx, bytes(signature), size(signature), tbs, tbsLength);
  if (!logOpenSslErrors("EVP_PKEY_verify", result, 1)) {
    t_verifyContext.reset();
    ZLOG_ERROR() << "Signature verification failed (PKCS#1 v1.5)";
    return SignatureVerificationFailed;
  }
  ZLOG_INFO() << "Signature verification successful (PKCS#1 v1.5)";
  return Ok;
}

ReturnCode verifyPss(EVP_PKEY* key, const QByteArray& signature, const QByteArray& digest) {
  // The encoded message is recovered first so that a signature the key cannot
  // decrypt is told apart from one that decrypts to a wrong message.
  std::vector<unsigned char> encoded;
  try {
    encoded.resize(size(signature));
  } catch (const std::bad_alloc&) {
    ZLOG_ERROR() << "Cannot allocate memory for data";
    return AllocationFailed;
  }
  std::size_t encodedLength = encoded.size();
  ossl::PkeyCtxPtr recoverCtx = newContext(key);
  if (!recoverCtx ||
      !logOpenSslErrors("EVP_PKEY_verify_recover_init",
                        EVP_PKEY_verify_recover_init(recoverCtx.get()), 1) ||
      !logOpenSslErrors("EVP_PKEY_CTX_set_rsa_padding",
                        EVP_PKEY_CTX_set_rsa_padding(recoverCtx.get(), RSA_NO_PADDING), 1) ||
      !logOpenSslErrors("EVP_PKEY_verify_recover",
                        EVP_PKEY_verify_recover(recoverCtx.get(), encoded.data(), &encodedLength,
                                                bytes(signature), size(signature)),
                        1)) {
    ZLOG_ERROR() << "Couldn't decrypt RSA public key";
    return PublicKeyError;
  }

  ossl::PkeyCtxPtr ctx = newContext(key);
  const bool verified =
      ctx && logOpenSslErrors("EVP_PKEY_verify_init", EVP_PKEY_verify_init(ctx.get()), 1) &&
      logOpenSslErrors("EVP_PKEY_CTX_set_rsa_padding",
                       EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING), 1) &&
      logOpenSslErrors("EVP_PKEY_CTX_set_signature_md",
                       EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()), 1) &&
      logOpenSslErrors("EVP_PKEY_CTX_set_rsa_mgf1_md",
                       EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()), 1) &&
      logOpenSslErrors("EVP_PKEY_CTX_set_rsa_pss_saltlen",
                       EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_AUTO), 1) &&
      logOpenSslErrors("EVP_PKEY_verify",
                       EVP_PKEY_verify(ctx.get(), bytes(signature), size(signature), bytes(digest),
                                       size(digest)),
                       1);
  if (!verified) {
    ZLOG_ERROR() << "Signature verification failed (PKCS#1 v2.1)";
    return SignatureVerificationFailed;
  }
  return Ok;
}

}  // namespace zarn
