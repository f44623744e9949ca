#include "rsa_oracle.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace zarn::fuzz {

namespace {

QByteArray bigNumberParam(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
    return QByteArray();
  }
  QByteArray bytes(BN_num_bytes(number), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

RsaNumbers numbersOf(EVP_PKEY* key) {
  RsaNumbers numbers;
  if (key == nullptr) {
    return numbers;
  }
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    numbers.modulus = bigNumberParam(key, OSSL_PKEY_PARAM_RSA_N);
    numbers.exponent = bigNumberParam(key, OSSL_PKEY_PARAM_RSA_E);
    numbers.bits = EVP_PKEY_get_bits(key);
    numbers.valid = !numbers.modulus.isEmpty() && !numbers.exponent.isEmpty();
  }
  EVP_PKEY_free(key);
  return numbers;
}

EVP_PKEY* keyFromDer(const QByteArray& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
  return d2i_PublicKey(EVP_PKEY_RSA, nullptr, &bytes, der.size());
}

}  // namespace

RsaNumbers rsaFromDer(const QByteArray& der) { return numbersOf(keyFromDer(der)); }

RsaNumbers rsaFromPem(const QByteArray& pem) {
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  return numbersOf(key);
}

QByteArray withoutLeadingZeros(const QByteArray& number) {
  int first = 0;
  while (first < number.size() && number.at(first) == '\0') {
    ++first;
  }
  return number.mid(first);
}

bool isStrongKey(const RsaNumbers& key) {
  const QByteArray e = withoutLeadingZeros(key.exponent);
  if (!key.valid || e.isEmpty() || (static_cast<unsigned char>(e.back()) & 1u) == 0) {
    return false;
  }
  return key.bits >= 2048 && (e.size() > 1 || static_cast<unsigned char>(e.front()) >= 3);
}

bool verifiesSha256(const QByteArray& keyDer, const QByteArray& data, const QByteArray& signature,
                    bool pss) {
  EVP_PKEY* key = keyFromDer(keyDer);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_PKEY_CTX* keyContext = nullptr;
  bool verified = key != nullptr && context != nullptr &&
                  EVP_DigestVerifyInit(context, &keyContext, EVP_sha256(), nullptr, key) == 1;
  if (verified && pss) {
    verified = EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) == 1 &&
               EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_AUTO) == 1;
  }
  verified = verified && EVP_DigestVerify(
                             context, reinterpret_cast<const unsigned char*>(signature.constData()),
                             static_cast<size_t>(signature.size()),
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             static_cast<size_t>(data.size())) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return verified;
}

}  // namespace zarn::fuzz
