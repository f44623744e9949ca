// The ground of every module test: a fresh home directory with builder
// logged in on a fresh stand-in server, a test CA, certificates for the
// server's keys, module configurations written for the test, and the
// module's log in a file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "devserver.h"
#include "host_home.h"
#include "test_certificates.h"

namespace zarn::test {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  QByteArray previous_;
  bool had_;
};

enum class Padding { Pkcs1v15, Pss };

class Pkcs11Session : public ::testing::Test {
 protected:
  Pkcs11Session();
  void SetUp() override;

  // Whether SetUp authenticates builder (otherwise it only adds the account
  // and makes it the default, so that the account has no token).
  bool authenticateBuilder_ = true;

  DevServer& server() { return server_; }
  QString dir() const { return dir_.path(); }
  const TestCa& ca() const { return ca_; }

  // The server's public key of a sign operation (PKCS#1 DER), its numbers,
  // and a certificate for it from the test CA.
  QByteArray publicKeyDer(const devdata::SignOp& op);
  QString certificateFile(const devdata::SignOp& op, bool withChain = true);
  QString caFile();

  // Key sections of a module configuration.
  static QString keyByGuid(const QString& label, const devdata::SignOp& op,
                           const QString& certificate = QString());
  static QString keyBySearch(const QString& label, const devdata::SignOp& op,
                             const QString& certificate = QString());
  static QString keyByGuidWithFetchedKey(const QString& label, const devdata::SignOp& op);

  // A module configuration in the test's directory: CLIENT_CONFIG of the
  // server, then `topLevel`, then the key sections. Returns its path.
  QString writeModuleConfig(const QString& keySections, const QString& topLevel = QString());

  // What the module logged since the test began.
  QString moduleLog() const;
  // The sign requests the server received (posts to a sign operation).
  std::vector<RecordedRequest> signPosts();

  // The signature checked with the server's key of `op`, independently of
  // the module: PKCS#1 v1.5 with `digestName`, or PSS SHA-256 with a
  // 32-byte salt over `data`.
  bool verifies(const devdata::SignOp& op, Padding padding, const char* digestName,
                const QByteArray& data, const QByteArray& signature);

 private:
  HostHome home_;
  DevServer server_;
  QTemporaryDir dir_;
  TestCa ca_;
  ScopedEnv log_;
  ScopedEnv libraryLog_;
  QMap<QString, QByteArray> publicKeys_;
  QString fetchConfig_;  // the client configuration public keys are fetched with
};

// The SPID of the project of a sign operation.
const char* spidOf(const devdata::SignOp& op);

// DER DigestInfo of `digest` made by `digestName` ("SHA256", ...).
QByteArray digestInfo(const char* digestName, const QByteArray& digest);
QByteArray digestOf(const char* digestName, const QByteArray& data);

}  // namespace zarn::test
