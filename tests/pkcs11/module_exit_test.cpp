// pkcs11-provider closes its sessions and finalises the module from
// OpenSSL's own exit cleanup, when OpenSSL is torn down: C_CloseSession,
// C_CloseAllSessions and C_Finalize must not call into OpenSSL, not even to
// free what an unfinished operation holds. OpenSSL's allocator is watched
// from the first line of main on, and must see no call while they run. No
// server is needed (the key has a certificate).
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>

#include "module_host.h"
#include "test_certificates.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<int> callsWhileWatched{0};
bool allocatorWatched = false;

void* watchedMalloc(std::size_t size, const char*, int) {
  if (watching) ++callsWhileWatched;
  return std::malloc(size);
}
void* watchedRealloc(void* p, std::size_t size, const char*, int) {
  if (watching) ++callsWhileWatched;
  return std::realloc(p, size);
}
void watchedFree(void* p, const char*, int) {
  if (watching) ++callsWhileWatched;
  std::free(p);
}

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST(ModuleAtExit, ClosingAndFinalizingMakeNoOpenSslCall) {
  ASSERT_TRUE(allocatorWatched) << "OpenSSL allocated before main: cannot watch it";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  qputenv("ZARN_PKCS11_LOG", (dir.path() + QStringLiteral("/module.log")).toUtf8());
  const QString certificate = dir.path() + QStringLiteral("/key.pem");
  {
    const zarn::test::TestCa ca;  // gone before OpenSSL is
    ASSERT_TRUE(ca.valid());
    ASSERT_TRUE(writeFile(certificate,
                          ca.issuePem(zarn::test::localPublicKeyDer(), QStringLiteral("local"))));
  }
  const QString client = dir.path() + QStringLiteral("/client.ini");
  ASSERT_TRUE(writeFile(client, "SIGNING_SERVER_URL=https://127.0.0.1:1/\n"));
  const QString config = dir.path() + QStringLiteral("/module.ini");
  ASSERT_TRUE(writeFile(config, ("CLIENT_CONFIG = " + client +
                                 "\n[local]\nGUID = "
                                 "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\nCERTIFICATE = " +
                                 certificate + "\n")
                                    .toUtf8()));

  zarn::test::ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE signing = host.openSession();
  const CK_SESSION_HANDLE searching = host.openSession();
  host.openSession();
  const CK_OBJECT_HANDLE key = host.object(signing, CKO_PRIVATE_KEY, "local");
  ASSERT_NE(key, 0u);
  // Unfinished: a hash context and a search are still open.
  CK_MECHANISM mechanism{CKM_SHA256_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(host.f()->C_SignInit(signing, &mechanism, key), static_cast<CK_RV>(CKR_OK));
  QByteArray part("partial data");
  ASSERT_EQ(host.f()->C_SignUpdate(signing, zarn::test::bytes(part), part.size()),
            static_cast<CK_RV>(CKR_OK));
  ASSERT_EQ(host.f()->C_FindObjectsInit(searching, nullptr, 0), static_cast<CK_RV>(CKR_OK));

  watching = true;
  EXPECT_EQ(host.f()->C_CloseSession(signing), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.f()->C_CloseAllSessions(0), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.finalize(), static_cast<CK_RV>(CKR_OK));
  watching = false;
  EXPECT_EQ(callsWhileWatched.load(), 0);

  // The hash context the closed session left is freed by the next call
  // that uses OpenSSL anyway.
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.finalize(), static_cast<CK_RV>(CKR_OK));
}

}  // namespace

int main(int argc, char** argv) {
  allocatorWatched = CRYPTO_set_mem_functions(watchedMalloc, watchedRealloc, watchedFree) == 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
