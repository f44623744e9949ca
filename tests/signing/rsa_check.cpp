/*
 * Builds RSA keys from DER or from two numbers, holds them in a PkeyPtr, and reads their numbers
 * back or verifies signatures with them. Failures come back as a null key, an empty array or
 * false. The key builders and the signature check also clear OpenSSL's error queue, so that an
 * expected failure leaves no stale entry for later calls on the same thread.
 */
#include "rsa_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

namespace zarn::test {

namespace {

const unsigned char* bytes(const QByteArray& array) {
  return reinterpret_cast<const unsigned char*>(array.constData());
}

// OpenSSL allocates the BIGNUM because number starts out null, so it is freed here. A zero value
// has no bytes and gives an empty array, just as withoutLeadingZeros does for all zeros.
QByteArray keyNumber(EVP_PKEY* key, const char* param) {
  BIGNUM* number = nullptr;
  if (key == nullptr || EVP_PKEY_get_bn_param(key, param, &number) != 1) {
    return {};
  }
  QByteArray out(BN_num_bytes(number), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(number);
  return out;
}

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

QByteArray digestOf(const char* digestName, const QByteArray& data) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  if (md == nullptr) {
    return {};
  }
  // Room for the longest digest, cut to the real size afterwards: 32 bytes for SHA256.
  QByteArray out(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                 reinterpret_cast<unsigned char*>(out.data()), &size, md, nullptr) != 1) {
    return {};
  }
  out.resize(static_cast<int>(size));
  return out;
}

PkeyPtr keyFromPkcs1Der(const QByteArray& der) {
  const unsigned char* cursor = bytes(der);
  // d2i_PublicKey moves cursor past what it parsed, so a cursor short of the end means trailing
  // bytes.
  PkeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!key || cursor != bytes(der) + der.size()) {
    return nullptr;
  }
  // Encoding the key again must give the same bytes: only then was the input
  // the RSAPublicKey structure itself and not some form OpenSSL also accepts.
  unsigned char* again = nullptr;
  // A failed encoding returns no positive length, so the size comparison stops before the null
  // buffer is read.
  const int length = i2d_PublicKey(key.get(), &again);
  const bool same =
      length == der.size() && QByteArray(reinterpret_cast<const char*>(again), length) == der;
  OPENSSL_free(again);
  return same ? std::move(key) : nullptr;
}

PkeyPtr keyFromNumbers(const QByteArray& modulus, const QByteArray& exponent) {
  BIGNUM* n = BN_bin2bn(bytes(modulus), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_bin2bn(bytes(exponent), static_cast<int>(exponent.size()), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  // The body runs only when EVP_PKEY_fromdata itself fails; an earlier failure ends the chain with
  // key still null. n and e must live until OSSL_PARAM_BLD_to_param has read them, and the frees
  // below accept null.
  if (n != nullptr && e != nullptr && builder != nullptr && ctx != nullptr &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    key = nullptr;
  }
  ERR_clear_error();
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(e);
  BN_free(n);
  return PkeyPtr(key);
}

QByteArray rsaModulus(EVP_PKEY* key) { return keyNumber(key, OSSL_PKEY_PARAM_RSA_N); }

QByteArray rsaExponent(EVP_PKEY* key) { return keyNumber(key, OSSL_PKEY_PARAM_RSA_E); }

QByteArray withoutLeadingZeros(const QByteArray& number) {
  int first = 0;
  // 00 01 00 01 becomes 01 00 01; all zeros give an empty array.
  while (first < number.size() && number.at(first) == '\0') {
    ++first;
  }
  return number.mid(first);
}

bool signatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                       const QByteArray& data, const QByteArray& signature) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  if (md == nullptr || !ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1) {
    ERR_clear_error();
    return false;
  }
  // pctx is set by EVP_DigestVerifyInit, and the padding goes first because the other two settings
  // depend on it. Without this block an RSA key is checked with PKCS#1 v1.5.
  if (padding == RsaPadding::Pss &&
      (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
       EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256()) != 1 ||
       EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1)) {
    ERR_clear_error();
    return false;
  }
  const int result =
      EVP_DigestVerify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                       bytes(data), static_cast<size_t>(data.size()));
  ERR_clear_error();
  // A mismatch gives 0 and an error may give a negative value, so only 1 counts.
  return result == 1;
}

}  // namespace zarn::test
