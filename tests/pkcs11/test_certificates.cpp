/*
 * Makes short-lived X.509 certificates in memory, signed by a CA whose key is generated anew for
 * each TestCa. The constructor and issuePem take the same path: newCertificate fills in the basic
 * fields, then come the issuer name and the extensions, and the signature is last because it
 * covers all of them. Failures come back as null or as an empty array, for the caller to check.
 */
#include "test_certificates.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace zarn::test {

namespace {

// `data` points into the BIO's own buffer, so it is copied before BIO_free.
QByteArray pemOf(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  QByteArray pem;
  if (bio != nullptr && PEM_write_bio_X509(bio, certificate) == 1) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    pem = QByteArray(data, static_cast<int>(length));
  }
  BIO_free(bio);
  return pem;
}

// The context supplies the keys behind computed values: "hash" reads the subject's public key and
// "keyid:always" the issuer's key identifier, so both must be in place before the call.
// X509_add_ext stores a copy, hence the free on either outcome.
bool addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  const bool ok = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return ok;
}

// A certificate valid from a day ago for thirty days, with a random serial.
X509* newCertificate(EVP_PKEY* subjectKey, const QString& commonName) {
  X509* certificate = X509_new();
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit, 0xff to 0x7f for example, keeps the DER integer within 16 bytes;
  // otherwise a zero byte would be put in front to keep it positive.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(number, nullptr);
  const QByteArray name = commonName.toUtf8();
  X509_NAME* subject = X509_NAME_new();
  // Versions count from zero, so 2 means v3, which extensions require. The setters copy the serial
  // and the name, so the locals are freed whether or not a step failed.
  const bool ok =
      X509_set_version(certificate, 2) == 1 && X509_set_serialNumber(certificate, integer) == 1 &&
      X509_gmtime_adj(X509_getm_notBefore(certificate), -86400) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(certificate), 30L * 86400) != nullptr &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(name.constData()), -1, -1,
                                 0) == 1 &&
      X509_set_subject_name(certificate, subject) == 1 &&
      X509_set_pubkey(certificate, subjectKey) == 1;
  X509_NAME_free(subject);
  ASN1_INTEGER_free(integer);
  BN_free(number);
  if (!ok) {
    X509_free(certificate);
    return nullptr;
  }
  return certificate;
}

}  // namespace

TestCa::TestCa() {
  key_ = EVP_RSA_gen(2048);
  if (key_ == nullptr) return;
  X509* certificate = newCertificate(key_, QStringLiteral("ZARN test CA"));
  if (certificate == nullptr) return;
  // The issuer is its own subject, which makes the certificate self-signed. certificate_ is
  // assigned only once every step has succeeded.
  if (X509_set_issuer_name(certificate, X509_get_subject_name(certificate)) != 1 ||
      !addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE") ||
      !addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(certificate, certificate, NID_subject_key_identifier, "hash") ||
      X509_sign(certificate, key_, EVP_sha256()) <= 0) {
    X509_free(certificate);
    return;
  }
  certificate_ = certificate;
}

TestCa::~TestCa() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

QByteArray TestCa::certificatePem() const { return valid() ? pemOf(certificate_) : QByteArray(); }

// Needs just the public half of the subject's key, so a key whose private half stays on the server
// can be certified.
QByteArray TestCa::issuePem(const QByteArray& pkcs1Der, const QString& commonName) const {
  if (!valid()) return {};
  const auto* cursor = reinterpret_cast<const unsigned char*>(pkcs1Der.constData());
  EVP_PKEY* subjectKey =
      d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(pkcs1Der.size()));
  if (subjectKey == nullptr) return {};
  X509* certificate = newCertificate(subjectKey, commonName);
  // The certificate holds its own reference to the key by now.
  EVP_PKEY_free(subjectKey);
  if (certificate == nullptr) return {};
  QByteArray pem;
  // The authority key identifier is taken from the CA's subject key identifier, which the
  // constructor therefore has to add.
  if (X509_set_issuer_name(certificate, X509_get_subject_name(certificate_)) == 1 &&
      addExtension(certificate, certificate_, NID_basic_constraints, "CA:FALSE") &&
      addExtension(certificate, certificate_, NID_key_usage, "critical,digitalSignature") &&
      addExtension(certificate, certificate_, NID_ext_key_usage, "codeSigning") &&
      addExtension(certificate, certificate_, NID_subject_key_identifier, "hash") &&
      addExtension(certificate, certificate_, NID_authority_key_identifier, "keyid:always") &&
      X509_sign(certificate, key_, EVP_sha256()) > 0)
    pem = pemOf(certificate);
  X509_free(certificate);
  return pem;
}

// Returns the PKCS#1 form that issuePem reads. The private half is dropped here, so nothing can
// sign for this key afterwards.
QByteArray localPublicKeyDer() {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  unsigned char* der = nullptr;
  const int length = key != nullptr ? i2d_PublicKey(key, &der) : 0;
  QByteArray bytes =
      length > 0 ? QByteArray(reinterpret_cast<const char*>(der), length) : QByteArray();
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return bytes;
}

}  // namespace zarn::test
