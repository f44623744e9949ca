/*
 * Makes RSA keys and signatures through OpenSSL's EVP interface, and reports failed generation,
 * parameter reads and signing as std::runtime_error. Both kinds of signature go through one helper
 * that takes the padding as a parameter; the public numbers are read out of a key as big-endian
 * bytes.
 */
#include "test_rsa_keys.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <stdexcept>

namespace zarn::test {

namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

QByteArray bignumParam(EVP_PKEY* key, const char* name) {
  // Null on entry makes OpenSSL allocate the number, which the caller then has to free. Its bytes
  // carry no leading zero: 65537 gives 01 00 01.
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) {
    throw std::runtime_error("EVP_PKEY_get_bn_param failed");
  }
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

QByteArray sign(EVP_PKEY* key, const QByteArray& data, const char* digestName, int padding,
                int saltLength) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Belongs to ctx and is freed with it, so it must not be freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx.get(), &pctx, digestName, nullptr, nullptr, key, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, padding) != 1) {
    throw std::runtime_error("EVP_DigestSignInit_ex failed");
  }
  if (padding == RSA_PKCS1_PSS_PADDING && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength) != 1) {
    throw std::runtime_error("EVP_PKEY_CTX_set_rsa_pss_saltlen failed");
  }
  std::size_t length = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(data.constData());
  const auto inLength = static_cast<std::size_t>(data.size());
  // Without a buffer this only asks for the largest length; the second call signs and sets the
  // true one, to which the array is then cut.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, in, inLength) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  QByteArray signature(static_cast<int>(length), '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in,
                     inLength) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  signature.resize(static_cast<int>(length));
  return signature;
}

}  // namespace

PkeyPtr generateRsaKey(int bits) {
  PkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) {
    throw std::runtime_error("EVP_RSA_gen failed");
  }
  return key;
}

RawPublicKey rawPublicKey(EVP_PKEY* key) {
  // The zero byte is added whatever the key: 2048 bits give 1 + 256 = 257 bytes.
  return RawPublicKey{QByteArray(1, '\0') + bignumParam(key, OSSL_PKEY_PARAM_RSA_N),
                      bignumParam(key, OSSL_PKEY_PARAM_RSA_E)};
}

QByteArray signPkcs1v15(EVP_PKEY* key, const QByteArray& data, const char* digestName) {
  // The salt length is not read for this padding.
  return sign(key, data, digestName, RSA_PKCS1_PADDING, 0);
}

QByteArray signPss(EVP_PKEY* key, const QByteArray& data, const char* digestName, int saltLength) {
  return sign(key, data, digestName, RSA_PKCS1_PSS_PADDING, saltLength);
}

}  // namespace zarn::test
