// The CA of SERVER_CERT is the only trust anchor: neither the certificate
// stores OpenSSL and libcurl would use by default nor the environment
// variables that point them elsewhere let a server in. Each case puts the
// CA that signed the server's certificate there while SERVER_CERT names
// another CA; the call must fail without a request reaching the server.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "deadline.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "scoped_variable.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// The name OpenSSL looks a CA up by in a certificate folder.
QString hashedName(const QByteArray& pem) {
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (certificate == nullptr) return {};
  const unsigned long hash = X509_subject_name_hash(certificate);
  X509_free(certificate);
  return QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'));
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    QFile ca(server.caPath());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    serverCa = ca.readAll();
    // A folder as a system store holds it: the bundle file, the hashed name.
    ASSERT_TRUE(store.isValid());
    const QString hashed = hashedName(serverCa);
    ASSERT_FALSE(hashed.isEmpty());
    for (const QString& name :
         {QStringLiteral("ca-certificates.crt"), QStringLiteral("cert.pem"), hashed})
      ASSERT_TRUE(writeFile(store.filePath(name), serverCa));
    server.clearRequests();
  }

  int identity(const QByteArray& configPath, int* code) const {
    LibraryText text;
    return ZARN::get_identity(configPath.constData(), text.out(), code);
  }

  bool signingRequestSeen() const {
    for (const RecordedRequest& request : server.requests())
      if (request.listener == QLatin1String("signing")) return true;
    return false;
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
  // SERVER_CERT names the stand-in's second CA, which signed nothing the
  // signing listener presents.
  QByteArray otherCaConfig =
      server.writeConfig({{QStringLiteral("SERVER_CERT"), server.dir() + "/other-ca.crt"}})
          .toUtf8();
  QByteArray serverCa;
  QTemporaryDir store;
};

// The variables OpenSSL reads for its default store, and the ones curl's
// own tool reads, which a library must not take up either.
TEST_F(TrustStoreTest, CaStoresNamedByTheEnvironmentAreNotTrusted) {
  const QByteArray bundle = QFile::encodeName(store.filePath(QStringLiteral("cert.pem")));
  const QByteArray folder = QFile::encodeName(store.path());
  const ScopedVariable file("SSL_CERT_FILE", bundle);
  const ScopedVariable dir("SSL_CERT_DIR", folder);
  const ScopedVariable curlBundle("CURL_CA_BUNDLE", bundle);
  const ScopedVariable curlPath("CURL_CA_PATH", folder);
  int code = -1;

  EXPECT_EQ(1, identity(otherCaConfig, &code));
  EXPECT_EQ(0x00030000u, codeBits(code));
  EXPECT_FALSE(signingRequestSeen()) << "a request went out on a connection the CA did not allow";

  // With the CA that did sign it, the same environment is no obstacle.
  EXPECT_EQ(0, identity(config, &code));
  EXPECT_EQ(0u, codeBits(code));
}

// The default bundle and folder themselves (libcurl's built-in paths and
// OpenSSL's), replaced by the test's store in a mount namespace of a child
// process; the host's files are never touched.
enum ChildResult {
  kRefused = 0,          // the other-CA call failed with a communication error
  kAcceptedOtherCa = 1,  // it succeeded: the default store was trusted
  kOtherCode = 2,        // it failed some other way
  kControlFailed = 3,    // the call with the right CA failed in the namespace
  kStoreNotInPlace = 4,  // the bind mounts did not show the test's store
  kNoNamespace = 77,     // no private mount namespace here
};

bool mapOwnIds(uid_t uid, gid_t gid) {
  const auto writeText = [](const char* path, const QByteArray& text) {
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  };
  return writeText("/proc/self/setgroups", "deny") &&
         writeText("/proc/self/uid_map",
                   QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") &&
         writeText("/proc/self/gid_map",
                   QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1");
}

// Binds the store over every default location that exists: the folders,
// then each bundle file that does not show the store's CA already (a file
// inside a bound folder does).
bool bindStore(const QString& store, const QByteArray& ca) {
  const auto bind = [](const QString& from, const QString& onto) {
    return mount(QFile::encodeName(from).constData(), QFile::encodeName(onto).constData(), nullptr,
                 MS_BIND, nullptr) == 0;
  };
  for (const QString& folder :
       {QStringLiteral("/etc/ssl/certs"), QString::fromLatin1(X509_get_default_cert_dir())}) {
    const QString real = QFileInfo(folder).canonicalFilePath();
    if (!real.isEmpty() && !bind(store, real)) return false;
  }
  for (const QString& file : {QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                              QString::fromLatin1(X509_get_default_cert_file())}) {
    const QString real = QFileInfo(file).canonicalFilePath();
    if (real.isEmpty()) continue;
    QFile current(real);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == ca) continue;
    if (!bind(store + QStringLiteral("/cert.pem"), real)) return false;
  }
  return true;
}

TEST_F(TrustStoreTest, DefaultCaStoresAreNotTrusted) {
  const QString storePath = store.path();
  const QByteArray expected = serverCa;
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A child has one thread, as a new user namespace needs.
    const int flags = uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (unshare(flags) != 0) {
      std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
      _exit(kNoNamespace);
    }
    if ((uid != 0 && !mapOwnIds(uid, gid)) ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      std::fprintf(stderr, "private mounts: %s\n", std::strerror(errno));
      _exit(kNoNamespace);
    }
    if (!bindStore(storePath, expected)) {
      std::fprintf(stderr, "bind mount: %s\n", std::strerror(errno));
      _exit(kStoreNotInPlace);
    }
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", X509_get_default_cert_file()}) {
      QFile file(QString::fromLatin1(path));
      if (file.exists() && (!file.open(QIODevice::ReadOnly) || file.readAll() != expected))
        _exit(kStoreNotInPlace);
    }
    int code = -1;
    LibraryText right;
    if (ZARN::get_identity(config.constData(), right.out(), &code) != 0) _exit(kControlFailed);
    LibraryText other;
    const int status = ZARN::get_identity(otherCaConfig.constData(), other.out(), &code);
    _exit(status == 0 ? kAcceptedOtherCa : codeBits(code) == 0x00030000u ? kRefused : kOtherCode);
  }
  int status = -1;
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(60), &status))
      << "the calls in the mount namespace did not end within 60 s";
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended with status " << status;
  if (WEXITSTATUS(status) == kNoNamespace)
    GTEST_SKIP() << "no private mount namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), kRefused)
      << "1: the default store was trusted; 2: another code; 3: the right CA failed; "
         "4: the store was not in place";
  // Only the control call reached the signing listener.
  int signing = 0;
  for (const RecordedRequest& request : server.requests())
    signing += request.listener == QLatin1String("signing") ? 1 : 0;
  EXPECT_EQ(signing, 1);
}

}  // namespace
}  // namespace zarn::test
