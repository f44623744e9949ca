/*
 * Reads public keys from DER or PEM, makes fresh keys, checks signatures and computes digests by
 * calling OpenSSL directly. DER input passes through one strict parser, and keys wanted for their
 * numbers are reduced to plain byte strings, so keys from different encodings can be compared with
 * ==. PkeyPtr frees the OpenSSL key on early returns. Failures come back as false or as empty
 * values.
 */
#include "rsa_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace zarn::test {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

QByteArray bigNumber(const EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
    return {};
  }
  // BN_num_bytes counts only significant bytes, which keeps leading zeros out: 65537 gives the
  // three bytes 01 00 01.
  QByteArray bytes(BN_num_bytes(number), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

RsaNumbers numbersOf(const EVP_PKEY* key) {
  return {bigNumber(key, OSSL_PKEY_PARAM_RSA_N), bigNumber(key, OSSL_PKEY_PARAM_RSA_E)};
}

PkeyPtr keyFromPkcs1Der(const QByteArray& der) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  PkeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, der.size()));
  // The parser moves cursor past what it consumed, so a cursor short of the end means trailing
  // bytes, and such input is refused.
  if (key && cursor != reinterpret_cast<const unsigned char*>(der.constData()) + der.size()) {
    return nullptr;
  }
  return key;
}

}  // namespace

GeneratedKey generateRsaKey() {
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}));
  GeneratedKey result;
  if (!key) {
    return result;
  }
  result.numbers = numbersOf(key.get());
  // A null pointer asks i2d_PublicKey to allocate the buffer; QByteArray copies it, so it can then
  // be released.
  unsigned char* der = nullptr;
  const int length = i2d_PublicKey(key.get(), &der);
  if (length > 0) {
    result.der = QByteArray(reinterpret_cast<const char*>(der), length);
  }
  OPENSSL_free(der);
  return result;
}

bool numbersFromPkcs1Der(const QByteArray& der, RsaNumbers& numbers) {
  const PkeyPtr key = keyFromPkcs1Der(der);
  if (!key) {
    return false;
  }
  numbers = numbersOf(key.get());
  return true;
}

bool numbersFromPem(const QByteArray& pem, RsaNumbers& numbers) {
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  PkeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // A public key PEM may also hold another kind of key, such as EC, which has no modulus to
  // return.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return false;
  }
  numbers = numbersOf(key.get());
  return true;
}

bool verifyPkcs1(const QByteArray& pkcs1Der, const char* digestName, const QByteArray& data,
                 const QByteArray& signature) {
  const PkeyPtr key = keyFromPkcs1Der(pkcs1Der);
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  if (!key || md == nullptr) {
    return false;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // With no padding set, RSA keys verify with PKCS#1 v1.5. Only a result of 1 means a match; 0 and
  // negative errors both become false.
  const bool verified =
      EVP_DigestVerifyInit(context, nullptr, md, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                       static_cast<size_t>(signature.size()),
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<size_t>(data.size())) == 1;
  EVP_MD_CTX_free(context);
  return verified;
}

QByteArray digest(const char* digestName, const QByteArray& data) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  if (md == nullptr) {
    return {};
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, md, nullptr) !=
      1) {
    return {};
  }
  return QByteArray(reinterpret_cast<const char*>(out), static_cast<int>(length));
}

}  // namespace zarn::test
