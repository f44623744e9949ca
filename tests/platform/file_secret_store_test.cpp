/*
 * Runs FileSecretStore against a real .secrets file in a temporary home. Entries are kept by
 * target in one file sealed by the data protection, so a write has to open the existing content
 * before it can seal the new one. The tests follow that path and break it at each step: missing
 * file, damaged bytes, failing protection and unusable folder. In the damage and protection cases
 * the old file must survive byte for byte.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

#include "fake_platform.h"
#include "platform/aes_gcm_protection.h"
#include "platform/file_secret_store.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::TemporaryHome;

const QString kTarget = QStringLiteral("Dorvo_ZARN_builder");
// Holds two-byte UTF-8 letters and a final zero byte, 12 bytes in all, so a store that treats
// secrets as C strings would lose the end.
const QByteArray kSecret = QByteArray("p\xC3\xA4ss w\xC3\xB6rd") + '\0';

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FileSecretStoreTest : public ::testing::Test {
 protected:
  // Must stay above store, whose initializer asks it for the folder.
  TemporaryHome home;
  FileSecretStore store{home.zarnFolder()};
  QString path() const { return home.zarnFolder() + QStringLiteral("/.secrets"); }
};

TEST_F(FileSecretStoreTest, WriteReadReplaceRemove) {
  ASSERT_EQ(store.write(kTarget, "builder", "An ZARN Client", kSecret), 0);
  QByteArray secret;
  ASSERT_EQ(store.read(kTarget, secret), 0);
  EXPECT_EQ(secret, kSecret);

  ASSERT_EQ(store.write(kTarget, "builder", "An ZARN Client", "second"), 0);
  ASSERT_EQ(store.read(kTarget, secret), 0);
  EXPECT_EQ(secret, "second");

  ASSERT_EQ(store.write("Dorvo_ZARN_other", "other", "An ZARN Client", "x"), 0);
  EXPECT_EQ(store.remove(kTarget), 0);
  EXPECT_EQ(store.read(kTarget, secret), kSecretNotFound);
  EXPECT_EQ(store.remove(kTarget), kSecretNotFound);
  // Removing one target must not take the others in the same file with it.
  ASSERT_EQ(store.read("Dorvo_ZARN_other", secret), 0);
  EXPECT_EQ(secret, "x");
}

TEST_F(FileSecretStoreTest, MissingFileMeansNotFound) {
  QByteArray secret;
  EXPECT_EQ(store.read(kTarget, secret), kSecretNotFound);
  EXPECT_EQ(store.remove(kTarget), kSecretNotFound);
  // Neither reading nor removing may create the file as a side effect.
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(FileSecretStoreTest, FileIsPrivateAndHoldsNoSecretInTheClear) {
  ASSERT_EQ(store.write(kTarget, "builder", "An ZARN Client", "plain-password"), 0);
  const QFileInfo info(path());
  EXPECT_EQ(test::fileMode(info.filePath()), 0600);
  const QByteArray bytes = fileBytes(path());
  EXPECT_FALSE(bytes.contains("plain-password"));
  // Base64 is checked too, since an encoded but unencrypted secret would pass the plain search.
  EXPECT_FALSE(bytes.contains(QByteArray("plain-password").toBase64()));
  EXPECT_FALSE(bytes.contains("builder"));
}

TEST_F(FileSecretStoreTest, DamagedFileReportsTheProtectionNumber) {
  ASSERT_EQ(store.write(kTarget, "builder", "An ZARN Client", kSecret), 0);
  QByteArray bytes = fileBytes(path());
  // One flipped bit keeps the length and the leading version byte, so authentication fails rather
  // than the format check.
  bytes[20] = static_cast<char>(bytes[20] ^ 1);
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  QByteArray secret;
  EXPECT_EQ(store.read(kTarget, secret), kProtectionAuthenticationFailed);
  EXPECT_EQ(store.write(kTarget, "builder", "An ZARN Client", "new"),
            kProtectionAuthenticationFailed)
      << "a file that cannot be read is never replaced";
  EXPECT_EQ(fileBytes(path()), bytes);
}

TEST_F(FileSecretStoreTest, FailedProtectionLeavesTheOldFile) {
  ASSERT_EQ(store.write(kTarget, "builder", "An ZARN Client", kSecret), 0);
  const QByteArray before = fileBytes(path());
  // Declared before the override that points to it, so it outlives that override.
  test::FailingProtection failing(kProtectionCipherError);
  test::ScopedProtection scoped(&failing);
  // Unprotecting still uses the real backend, so the old entries open and the error comes from the
  // sealing step.
  EXPECT_EQ(store.write(kTarget, "builder", "An ZARN Client", "new"), kProtectionCipherError);
  EXPECT_EQ(fileBytes(path()), before);
}

TEST_F(FileSecretStoreTest, FolderThatIsAFileFailsWithErrno) {
  QFile blocker(home.zarnFolder());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The errno of the folder step comes back unchanged.
  EXPECT_EQ(store.write(kTarget, "builder", "An ZARN Client", kSecret), ENOTDIR);
}

}  // namespace
}  // namespace zarn
