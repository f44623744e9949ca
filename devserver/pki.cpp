#include "pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <QFile>

namespace zarn::devserver {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

QByteArray bioBytes(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<int>(size));
}

bool writeFile(const QString& path, const QByteArray& bytes, bool secret) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (secret) file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  return file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return ok == 1;
}

X509Ptr newCertificate(EVP_PKEY* subjectKey, const QString& commonName) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7f;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialOk = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  if (!serialOk || X509_set_version(cert.get(), X509_VERSION_3) != 1) return nullptr;
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 3650);
  if (X509_set_pubkey(cert.get(), subjectKey) != 1) return nullptr;
  X509_NAME* name = X509_get_subject_name(cert.get());
  const QByteArray cn = commonName.toUtf8();
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("ZARN devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(cn.constData()), -1, -1, 0);
  return cert;
}

}  // namespace

PkeyPtr makeRsaKey(int bits) {
  return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), PkeyFree());
}

PkeyPtr makeEcKey() {
  return PkeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), PkeyFree());
}

bool writePrivateKey(const QString& path, EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return false;
  return writeFile(path, bioBytes(bio.get()), true);
}

PkeyPtr readPrivateKey(const QString& path) {
  const QByteArray pem = readFile(path);
  if (pem.isEmpty()) return nullptr;
  BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
  if (!bio) return nullptr;
  return PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), PkeyFree());
}

bool writeCertificate(const QString& path, X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return false;
  return writeFile(path, bioBytes(bio.get()), false);
}

X509Ptr readCertificate(const QString& path) {
  const QByteArray pem = readFile(path);
  if (pem.isEmpty()) return nullptr;
  BioPtr bio(BIO_new_mem_buf(pem.constData(), pem.size()));
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

X509Ptr makeCaCertificate(EVP_PKEY* caKey, const QString& commonName) {
  X509Ptr cert = newCertificate(caKey, commonName);
  if (!cert) return nullptr;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
  if (!addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash"))
    return nullptr;
  if (X509_sign(cert.get(), caKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

X509Ptr makeIntermediateCertificate(EVP_PKEY* key, const QString& commonName, X509* issuerCert,
                                    EVP_PKEY* issuerKey) {
  X509Ptr cert = newCertificate(key, commonName);
  if (!cert) return nullptr;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
  if (!addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always"))
    return nullptr;
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

X509Ptr makeServerCertificate(EVP_PKEY* serverKey, X509* caCert, EVP_PKEY* caKey) {
  X509Ptr cert = newCertificate(serverKey, QStringLiteral("127.0.0.1"));
  if (!cert) return nullptr;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert));
  if (!addExtension(cert.get(), caCert, NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), caCert, NID_key_usage,
                    "critical,digitalSignature,keyEncipherment") ||
      !addExtension(cert.get(), caCert, NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), caCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !addExtension(cert.get(), caCert, NID_authority_key_identifier, "keyid:always"))
    return nullptr;
  if (X509_sign(cert.get(), caKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

namespace {

QByteArray bnParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return {};
  QByteArray bytes(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

}  // namespace

QByteArray rsaModulus(EVP_PKEY* key) { return bnParam(key, OSSL_PKEY_PARAM_RSA_N); }
QByteArray rsaExponent(EVP_PKEY* key) { return bnParam(key, OSSL_PKEY_PARAM_RSA_E); }
int rsaBits(EVP_PKEY* key) { return EVP_PKEY_get_bits(key); }

QString lastOpenSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return QStringLiteral("no OpenSSL error queued");
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return QString::fromLatin1(text);
}

}  // namespace zarn::devserver
