/*
 * Makes RSA keys, reads them from DER, PEM or bare numbers, and signs and verifies with them
 * through OpenSSL's EVP interface. The key readers give null for input they refuse, and the
 * getters turn a key into byte arrays that can be compared. Both signing functions go through one
 * helper and throw on failure, while the verifying functions answer false for a wrong signature
 * and for an OpenSSL error alike. The readers and verifiers also clear OpenSSL's per-thread error
 * queue, so that a refused input leaves no stale entry for later code.
 */
#include "rsa_check.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace zarn::test {

namespace {

// A view of the array's own bytes, not a copy: it holds only while the array lives unchanged.
const unsigned char* bytes(const QByteArray& array) {
  return reinterpret_cast<const unsigned char*>(array.constData());
}

// Reads one number of the key as big-endian bytes. OpenSSL allocates the BIGNUM because the
// pointer starts as null, so it is freed here. BN_num_bytes counts no leading zeros: 65537 gives
// the three bytes 01 00 01.
QByteArray keyNumber(EVP_PKEY* key, const char* param) {
  BIGNUM* number = nullptr;
  if (key == nullptr || EVP_PKEY_get_bn_param(key, param, &number) != 1) {
    ERR_clear_error();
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
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

// Fixes MGF1 to SHA-256 whatever the message digest is. A signPss signature made with SHA-512 uses
// SHA-512 for MGF1 as well and therefore does not verify with these settings.
bool setPss(EVP_PKEY_CTX* ctx) {
  return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, RSA_PSS_SALTLEN_AUTO) == 1;
}

QByteArray sign(EVP_PKEY* key, const QByteArray& data, const char* digestName, int padding,
                int saltLength) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  if (!ctx ||
      EVP_DigestSignInit_ex(ctx.get(), &pctx, digestName, nullptr, nullptr, key, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, padding) != 1) {
    throw std::runtime_error("EVP_DigestSignInit_ex failed");
  }
  // The salt length is a PSS setting, so it is left alone for PKCS#1 v1.5, where signPkcs1v15
  // passes a 0 that is not used.
  if (padding == RSA_PKCS1_PSS_PADDING && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, saltLength) != 1) {
    throw std::runtime_error("EVP_PKEY_CTX_set_rsa_pss_saltlen failed");
  }
  std::size_t length = 0;
  const auto inLength = static_cast<std::size_t>(data.size());
  // With a null buffer this call only reports how much room a signature may need; the second call
  // does the signing.
  if (EVP_DigestSign(ctx.get(), nullptr, &length, bytes(data), inLength) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  QByteArray signature(static_cast<int>(length), '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     bytes(data), inLength) != 1) {
    throw std::runtime_error("EVP_DigestSign failed");
  }
  // The second call sets length to the bytes really written, which may be fewer than the room
  // asked for.
  signature.resize(static_cast<int>(length));
  return signature;
}

}  // namespace

QByteArray digestOf(const char* digestName, const QByteArray& data) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  if (md == nullptr) {
    return {};
  }
  // Room for the longest digest OpenSSL has; the resize below cuts it to the real size, 32 bytes
  // for SHA256.
  QByteArray out(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                 reinterpret_cast<unsigned char*>(out.data()), &size, md, nullptr) != 1) {
    return {};
  }
  out.resize(static_cast<int>(size));
  return out;
}

PkeyPtr generateRsaKey(int bits) {
  PkeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) {
    throw std::runtime_error("EVP_RSA_gen failed");
  }
  return key;
}

PkeyPtr keyFromPkcs1Der(const QByteArray& der) {
  // d2i_PublicKey moves the cursor past what it parsed. If it stops before the end of the array,
  // bytes follow the key and the input is refused.
  const unsigned char* cursor = bytes(der);
  PkeyPtr key(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size())));
  ERR_clear_error();
  if (!key || cursor != bytes(der) + der.size()) {
    return nullptr;
  }
  // Encoding the key again must give the same bytes: only then was the input
  // the RSAPublicKey structure itself and not some form OpenSSL also accepts.
  return pkcs1Der(key.get()) == der ? std::move(key) : nullptr;
}

PkeyPtr keyFromPem(const QByteArray& pem) {
  // The BIO reads straight from the array without copying it, which is enough because it is freed
  // before this function returns.
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  PkeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  ERR_clear_error();
  // The PEM label is the same for other kinds of key, so the type has to be checked after parsing.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return nullptr;
  }
  return key;
}

// Builds the key in steps, each of which runs only if those before it succeeded; key stays null
// unless the last one, EVP_PKEY_fromdata, returns 1. Leading zero bytes in either number make no
// difference, since BN_bin2bn reads them as a value.
PkeyPtr keyFromNumbers(const QByteArray& modulus, const QByteArray& exponent) {
  BIGNUM* n = BN_bin2bn(bytes(modulus), static_cast<int>(modulus.size()), nullptr);
  BIGNUM* e = BN_bin2bn(bytes(exponent), static_cast<int>(exponent.size()), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (n != nullptr && e != nullptr && builder != nullptr && ctx != nullptr &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1 &&
      EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    key = nullptr;
  }
  ERR_clear_error();
  // Reached on success and failure alike. These free functions accept null, so a step that never
  // ran needs no check of its own.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(e);
  BN_free(n);
  return PkeyPtr(key);
}

QByteArray pkcs1Der(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // i2d_PublicKey allocates the buffer itself because der is null. The bytes are copied into the
  // QByteArray before OPENSSL_free releases them; a null key or a failed encoding gives an empty
  // array.
  const int length = key == nullptr ? -1 : i2d_PublicKey(key, &der);
  QByteArray out;
  if (length > 0) {
    out = QByteArray(reinterpret_cast<const char*>(der), length);
  }
  OPENSSL_free(der);
  ERR_clear_error();
  return out;
}

QByteArray rsaModulus(EVP_PKEY* key) { return keyNumber(key, OSSL_PKEY_PARAM_RSA_N); }

QByteArray rsaExponent(EVP_PKEY* key) { return keyNumber(key, OSSL_PKEY_PARAM_RSA_E); }

// 00 00 01 00 becomes 01 00. A number of zero bytes alone becomes empty, so it equals an empty
// input.
QByteArray withoutLeadingZeros(const QByteArray& number) {
  int first = 0;
  while (first < number.size() && number.at(first) == '\0') {
    ++first;
  }
  return number.mid(first);
}

RsaNumbers numbersOf(EVP_PKEY* key) { return {rsaModulus(key), rsaExponent(key)}; }

// On failure numbers keeps what the caller had in it.
bool numbersFromPkcs1Der(const QByteArray& der, RsaNumbers& numbers) {
  const PkeyPtr key = keyFromPkcs1Der(der);
  if (!key) {
    return false;
  }
  numbers = numbersOf(key.get());
  return true;
}

bool numbersFromPem(const QByteArray& pem, RsaNumbers& numbers) {
  const PkeyPtr key = keyFromPem(pem);
  if (!key) {
    return false;
  }
  numbers = numbersOf(key.get());
  return true;
}

// For a 2048-bit key the modulus part is 257 bytes: the added zero and the 256 that rsaModulus
// returns.
RawPublicKey rawPublicKey(EVP_PKEY* key) {
  return RawPublicKey{QByteArray(1, '\0') + rsaModulus(key), rsaExponent(key)};
}

// The numbers and the DER are taken from the one key just made, so the three fields agree. The
// struct owns the key and can be moved but not copied.
GeneratedKey generateKeyPair(int bits) {
  GeneratedKey generated;
  generated.key = generateRsaKey(bits);
  generated.numbers = numbersOf(generated.key.get());
  generated.der = pkcs1Der(generated.key.get());
  return generated;
}

bool signatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                       const QByteArray& data, const QByteArray& signature) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  // An unknown digest name has to stop here: given a null digest, OpenSSL would fall back to the
  // key's default one. PKCS#1 v1.5 needs no setting, being the default padding for RSA.
  if (key == nullptr || md == nullptr || !ctx ||
      EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1 ||
      (padding == RsaPadding::Pss && !setPss(pctx))) {
    ERR_clear_error();
    return false;
  }
  const int result =
      EVP_DigestVerify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                       bytes(data), static_cast<size_t>(data.size()));
  ERR_clear_error();
  // OpenSSL returns 0 or a negative number for the different failures, so only exactly 1 counts as
  // verified.
  return result == 1;
}

bool digestSignatureVerifies(EVP_PKEY* key, RsaPadding padding, const char* digestName,
                             const QByteArray& digest, const QByteArray& signature) {
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      key == nullptr ? nullptr : EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // The padding and digest can only be set after EVP_PKEY_verify_init. Nothing is hashed here: the
  // named digest says what the given bytes are, and a digest of another length fails to verify.
  if (md == nullptr || !ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 ||
      (padding == RsaPadding::Pss && !setPss(ctx.get()))) {
    ERR_clear_error();
    return false;
  }
  const int result =
      EVP_PKEY_verify(ctx.get(), bytes(signature), static_cast<size_t>(signature.size()),
                      bytes(digest), static_cast<size_t>(digest.size()));
  ERR_clear_error();
  return result == 1;
}

QByteArray signPkcs1v15(EVP_PKEY* key, const QByteArray& data, const char* digestName) {
  return sign(key, data, digestName, RSA_PKCS1_PADDING, 0);
}

QByteArray signPss(EVP_PKEY* key, const QByteArray& data, const char* digestName, int saltLength) {
  return sign(key, data, digestName, RSA_PKCS1_PSS_PADDING, saltLength);
}

}  // namespace zarn::test
