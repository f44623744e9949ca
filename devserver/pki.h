#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace zarn::devserver {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using PkeyPtr = std::shared_ptr<EVP_PKEY>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

PkeyPtr makeRsaKey(int bits);
PkeyPtr makeEcKey();  // P-256: fast to make, good enough for the test CAs

// Keys are written as unencrypted PKCS#8 PEM with mode 0600.
bool writePrivateKey(const QString& path, EVP_PKEY* key);
PkeyPtr readPrivateKey(const QString& path);
bool writeCertificate(const QString& path, X509* cert);
X509Ptr readCertificate(const QString& path);

X509Ptr makeCaCertificate(EVP_PKEY* caKey, const QString& commonName);
// A CA that `issuer` vouches for and that issues end-entity certificates only.
X509Ptr makeIntermediateCertificate(EVP_PKEY* key, const QString& commonName, X509* issuerCert,
                                    EVP_PKEY* issuerKey);
// Valid for 127.0.0.1 and localhost, as the client checks the host name.
X509Ptr makeServerCertificate(EVP_PKEY* serverKey, X509* caCert, EVP_PKEY* caKey);

// Big-endian unsigned bytes of the RSA modulus and public exponent.
QByteArray rsaModulus(EVP_PKEY* key);
QByteArray rsaExponent(EVP_PKEY* key);
int rsaBits(EVP_PKEY* key);

// The first queued OpenSSL error as text, for startup diagnostics.
QString lastOpenSslError();

}  // namespace zarn::devserver
