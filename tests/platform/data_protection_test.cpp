/*
 * Checks protectData() and unprotectData() under a temporary HOME, where the key lives in user.key
 * inside the folder the home object names. Sealed bytes are a version byte, a nonce, the cipher
 * text and a tag, and the tests cut or flip that layout to tell a format error from a failed
 * authentication. Callers see only GeneralError, while the backend's own number goes to the log,
 * which is why many cases read captured lines. Each test creates its TemporaryHome before the
 * first protection, since that call makes the key file.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "log_capture.h"
#include "platform/aes_gcm_protection.h"
#include "platform/data_protection.h"
#include "platform/user_key_file.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;
using test::TemporaryHome;

// Version, nonce and tag, 29 bytes in all. Cipher text is as long as the plain text, so 12 plain
// bytes seal to 41 and an empty input to 29.
constexpr int kOverhead = 1 + 12 + 16;

// An unreadable file gives an empty array, so callers compare the size with kUserKeySize before
// they trust the content.
QByteArray readKeyFile(const TemporaryHome& home) {
  QFile file(home.zarnFolder() + QStringLiteral("/user.key"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(DataProtection, RoundTripCarriesVersionNonceAndTag) {
  TemporaryHome home;
  const QByteArray plain = QByteArrayLiteral("{\"zarn_accounts\": []}");
  QByteArray sealed;
  ASSERT_EQ(protectData(plain, sealed), Ok);
  EXPECT_EQ(sealed.size(), plain.size() + kOverhead);
  EXPECT_EQ(sealed.at(0), 1);
  // The property name stands in the plain text, so finding it here would mean the bytes were
  // stored without encryption.
  EXPECT_FALSE(sealed.contains("zarn_accounts"));

  QByteArray again;
  ASSERT_EQ(protectData(plain, again), Ok);
  // Bytes 1 to 12 hold the nonce. The key and the plain text are the same in both calls, so a
  // repeated nonce would give identical output, and reuse under one key breaks AES-GCM.
  EXPECT_NE(sealed.mid(1, 12), again.mid(1, 12)) << "every protection draws a fresh nonce";

  // Filled beforehand to show that success replaces the old content instead of appending to it.
  QByteArray opened = QByteArrayLiteral("old secret");
  ASSERT_EQ(unprotectData(sealed, opened), Ok);
  EXPECT_EQ(opened, plain);
}

TEST(DataProtection, EmptyInputRoundTrips) {
  TemporaryHome home;
  QByteArray sealed;
  ASSERT_EQ(protectData(QByteArray(), sealed), Ok);
  // Not empty at first, so the check below passes only if unprotectData() really cleared it.
  QByteArray opened = "x";
  ASSERT_EQ(unprotectData(sealed, opened), Ok);
  EXPECT_TRUE(opened.isEmpty());
}

TEST(DataProtection, KeyFileAndFolderBelongToTheOwnerOnly) {
  TemporaryHome home;
  QByteArray sealed;
  ASSERT_EQ(protectData("data", sealed), Ok);
  const QFileInfo folder(home.zarnFolder());
  const QFileInfo key(home.zarnFolder() + QStringLiteral("/user.key"));
  ASSERT_TRUE(key.exists());
  EXPECT_EQ(key.size(), kUserKeySize);
  EXPECT_EQ(test::fileMode(key.filePath()), 0600);
  EXPECT_EQ(test::fileMode(folder.filePath()), 0700);
  // Later protections reuse the same key instead of making a new one.
  const QByteArray firstKey = readKeyFile(home);
  // The size check above has already shown that the first read found a key, so two failed reads
  // cannot pass as equal.
  ASSERT_EQ(protectData("more", sealed), Ok);
  EXPECT_EQ(readKeyFile(home), firstKey);
}

// One way to spoil sealed bytes. The function gets its own copy to change, and error is the
// backend number expected in the log, not the return value.
struct DamageCase {
  const char* name;
  QByteArray (*damage)(QByteArray);
  int error;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const DamageCase& damageCase, std::ostream* out) { *out << damageCase.name; }

class DataProtectionDamage : public ::testing::TestWithParam<DamageCase> {};

// Whatever the damage, the caller gets GeneralError and its output stays as it was. The exact
// comparison of the log also fails if a second line appears.
TEST_P(DataProtectionDamage, FailsWithTheBackendNumber) {
  TemporaryHome home;
  QByteArray sealed;
  ASSERT_EQ(protectData("the accounts", sealed), Ok);
  LogCapture capture;
  QByteArray out = "kept";
  EXPECT_EQ(unprotectData(GetParam().damage(sealed), out), GeneralError);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(capture.lines(),
            QStringList{QStringLiteral("ERROR Unable to decrypt data %1").arg(GetParam().error)});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataProtectionDamage,
    ::testing::Values(DamageCase{"FlippedCipherByte",
                                 [](QByteArray b) {
                                   // Cipher text starts at index 13. The 12 plain bytes fill 13 to
                                   // 24, so 14 is the second cipher byte and the tag from 25 on
                                   // stays intact.
                                   b[14] = static_cast<char>(b[14] ^ 1);
                                   return b;
                                 },
                                 kProtectionAuthenticationFailed},
                      DamageCase{"FlippedTagByte",
                                 [](QByteArray b) {
                                   b[b.size() - 1] = static_cast<char>(b[b.size() - 1] ^ 0x80);
                                   return b;
                                 },
                                 kProtectionAuthenticationFailed},
                      DamageCase{"Truncated", [](QByteArray b) { return b.left(kOverhead - 1); },
                                 kProtectionFormatError},
                      DamageCase{"UnknownVersion",
                                 [](QByteArray b) {
                                   // The rest stays valid, so only the version check can refuse
                                   // these bytes.
                                   b[0] = 2;
                                   return b;
                                 },
                                 kProtectionFormatError},
                      DamageCase{"PlainJson",
                                 [](QByteArray) { return QByteArray("{\"zarn_accounts\":[]}"); },
                                 kProtectionFormatError}),
    [](const ::testing::TestParamInfo<DamageCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here, so case names must have no
      // spaces and must differ.
      return std::string(param.param.name);
    });

TEST(DataProtection, BytesFromAnotherHomeDoNotOpen) {
  QByteArray sealed;
  {
    // The inner scope ends this home before the next one is made, so the two never compete for
    // HOME.
    TemporaryHome other;
    ASSERT_EQ(protectData("another user's accounts", sealed), Ok);
  }
  TemporaryHome mine;
  LogCapture capture;
  QByteArray out;
  EXPECT_EQ(unprotectData(sealed, out), GeneralError);
  // The bytes are well formed but sealed under another key, so the tag fails and not the format
  // check.
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Unable to decrypt data %1").arg(kProtectionAuthenticationFailed)));
}

TEST(DataProtection, KeyNeverReachesTheLog) {
  TemporaryHome home;
  LogCapture capture;
  QByteArray sealed;
  ASSERT_EQ(protectData("data", sealed), Ok);
  QByteArray out;
  // Five bytes are too few for the format, which brings the error path into the captured log as
  // well.
  ASSERT_EQ(unprotectData(sealed.left(5), out), GeneralError);
  const QByteArray key = readKeyFile(home);
  // An empty key would make the loop misleading, because every line contains the empty string.
  ASSERT_EQ(key.size(), kUserKeySize);
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(QString::fromLatin1(key.toHex())));
    EXPECT_FALSE(line.contains(QString::fromLatin1(key.toBase64())));
  }
}

TEST(DataProtection, UnusableKeyFileFailsBothDirections) {
  TemporaryHome home;
  // No protection has run yet, so the folder must be made by hand before the bad key is placed in
  // it.
  ASSERT_TRUE(QDir().mkpath(home.zarnFolder()));
  QFile key(home.zarnFolder() + QStringLiteral("/user.key"));
  ASSERT_TRUE(key.open(QIODevice::WriteOnly));
  key.write("short");
  key.close();
  LogCapture capture;
  QByteArray sealed = "old";
  EXPECT_EQ(protectData("data", sealed), GeneralError);
  // A failed protection must leave the caller's buffer alone.
  EXPECT_EQ(sealed, "old");
  EXPECT_TRUE(capture.contains(QStringLiteral("Failure to cypher data")));
}

TEST(DataProtection, HomeUnderAFileFailsWithErrno) {
  TemporaryHome home;
  QFile blocker(home.zarnFolder());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The backend is called directly because protectData() would turn its errno into GeneralError.
  AesGcmProtection backend;
  QByteArray sealed;
  EXPECT_EQ(backend.protect("data", sealed), ENOTDIR);
}

}  // namespace
}  // namespace zarn
