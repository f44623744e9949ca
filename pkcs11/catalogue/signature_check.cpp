/*
 * Checks an RSA signature over a ready-made digest with OpenSSL and answers only yes or no.
 * signatureVerifies compares lengths first, builds a temporary key from the RsaPublicKey, sets the
 * padding on a context for it, and then verifies; a failure at any step gives false.
 */
#include "signature_check.h"

#include <openssl/err.h>
#include <openssl/rsa.h>

#include <memory>

namespace zarn::catalogue {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

}  // namespace

bool signatureVerifies(const RsaPublicKey& key, Padding padding, const HashAlgorithm& hash,
                       const Bytes& digest, const Bytes& signature) {
  // The signature must be as long as the modulus, for example 256 bytes for a 2048-bit key.
  if (signature.size() != key.size() || digest.size() != hash.size) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(openSslKey(key));
  if (!pkey) return false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
  bool ok = ctx && EVP_PKEY_verify_init(ctx.get()) == 1;
  if (ok && padding == Padding::Pkcs1v15) {
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), hash.md()) == 1;
  } else if (ok) {
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(kSha256.size)) == 1;
  }
  // EVP_PKEY_verify returns 1 only for a match; zero and negative results both become false.
  ok = ok && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                             digest.size()) == 1;
  // Keeps OpenSSL errors from this check out of the host's later error queries on this thread.
  ERR_clear_error();
  return ok;
}

}  // namespace zarn::catalogue
