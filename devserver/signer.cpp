/*
 * Hashes data and signs finished digests with RSA through OpenSSL's EVP interface. The EVP_MD that
 * made a digest has to be passed to signDigest() with it, since the signature depends on both; an
 * empty QByteArray reports a failure.
 */
#include "signer.h"

#include <openssl/rsa.h>

namespace zarn::devserver {

const EVP_MD* digestByName(const QString& name) {
  if (name == QLatin1String("SHA256")) return EVP_sha256();
  if (name == QLatin1String("SHA384")) return EVP_sha384();
  if (name == QLatin1String("SHA512")) return EVP_sha512();
  return nullptr;
}

QByteArray digest(const EVP_MD* md, const QByteArray& data) {
  // Sized for the largest digest, then cut to what was written, 32 bytes for SHA-256.
  QByteArray out(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()),
                 reinterpret_cast<unsigned char*>(out.data()), &size, md, nullptr) != 1)
    return {};
  out.resize(static_cast<int>(size));
  return out;
}

QByteArray signDigest(EVP_PKEY* key, const EVP_MD* md, Padding padding, const QByteArray& hash) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) return {};
  // With the digest type set, PKCS #1 v1.5 signing wraps the hash in a DigestInfo naming that
  // type.
  if (EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) return {};
  if (padding == Padding::Pss) {
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), 32) != 1)
      return {};
  } else if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1) {
    return {};
  }
  const auto* in = reinterpret_cast<const unsigned char*>(hash.constData());
  size_t size = 0;
  // Without an output buffer this call only asks for the maximum size; the second call writes the
  // signature and sets size to its real length.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &size, in, static_cast<size_t>(hash.size())) != 1)
    return {};
  QByteArray signature(static_cast<int>(size), '\0');
  if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size, in,
                    static_cast<size_t>(hash.size())) != 1)
    return {};
  signature.resize(static_cast<int>(size));
  return signature;
}

}  // namespace zarn::devserver
