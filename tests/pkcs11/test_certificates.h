// A certificate authority made for one test, and code-signing certificates
// it issues for public keys it never holds the private key of: the stand-in
// server's signing keys.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <QByteArray>
#include <QString>

namespace zarn::test {

class TestCa {
 public:
  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  bool valid() const { return key_ != nullptr && certificate_ != nullptr; }
  QByteArray certificatePem() const;
  // For the key of a PKCS#1 RSAPublicKey DER; empty on failure.
  QByteArray issuePem(const QByteArray& pkcs1Der, const QString& commonName) const;

 private:
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
};

// The PKCS#1 RSAPublicKey DER of a new local 2048-bit key, for tests that
// need a certificate but no server.
QByteArray localPublicKeyDer();

}  // namespace zarn::test
