// Runs inside run_with_keyring.sh: a private session bus with gnome-keyring.
#include <gtest/gtest.h>
#include <QProcess>

#include "accounts/account_container.h"
#include "core/constants.h"
#include "log_capture.h"
#include "platform/secret_service_store.h"
#include "platform/secret_store.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;

const QString kPassword = QStringLiteral("Grüße-€-пароль");

QByteArray secretTool(const QStringList& arguments, int* exitCode) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"), arguments);
  if (!tool.waitForFinished(30000)) {
    *exitCode = -1;
    return {};
  }
  *exitCode = tool.exitCode();
  return tool.readAllStandardOutput();
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        << "run through run_with_keyring.sh";
    qputenv("ZARN_CREDENTIAL_STORE", "secret-service");
    ASSERT_EQ(container.addAccount(user), Ok);
  }
  void TearDown() override { qunsetenv("ZARN_CREDENTIAL_STORE"); }

  test::TemporaryHome home;
  AccountContainer container;
  // Each test has its own account, so leftovers of one never meet another.
  QString user =
      QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
  QString target = QStringLiteral("Dorvo_ZARN_") + user;
};

TEST_F(SecretServiceTest, ServiceAnswersAndIsChosenAutomatically) {
  qunsetenv("ZARN_CREDENTIAL_STORE");
  EXPECT_TRUE(SecretServiceStore::answers());
  LogCapture capture;
  std::shared_ptr<SecretStore> store;
  ASSERT_EQ(openSecretStore(store), Ok);
  EXPECT_STREQ(store->name(), "secret-service");
  EXPECT_TRUE(capture.lines(log::Level::Warn).isEmpty());
}

TEST_F(SecretServiceTest, PersistReadBackAndForget) {
  LogCapture capture;
  ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  EXPECT_EQ(container.persistedPassword(user), kPassword);

  int exitCode = 0;
  const QByteArray stored = secretTool({"lookup", "target", target}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(stored, kPassword.toUtf8() + QByteArray(1, '\0'))
      << "the secret is the UTF-8 password and one zero byte";

  ASSERT_EQ(container.forgetPersistedPassword(user), Ok);
  secretTool({"lookup", "target", target}, &exitCode);
  EXPECT_NE(exitCode, 0) << "the credential is gone";
  EXPECT_EQ(container.persistedPassword(user), "");
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(kPassword));
  }
}

TEST_F(SecretServiceTest, PersistingAgainReplaces) {
  ASSERT_EQ(container.setPersistedPassword(user, "first", 0), Ok);
  ASSERT_EQ(container.setPersistedPassword(user, "second", 0), Ok);
  EXPECT_EQ(container.persistedPassword(user), "second");
  SecretServiceStore store;
  ASSERT_EQ(store.remove(target), 0);
  EXPECT_EQ(store.remove(target), kSecretNotFound) << "only one item was stored";
}

TEST_F(SecretServiceTest, CredentialDeletedOutsideIsNotFound) {
  ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  int exitCode = 0;
  secretTool({"clear", "target", target}, &exitCode);
  ASSERT_EQ(exitCode, 0);

  LogCapture capture;
  EXPECT_EQ(container.persistedPassword(user), QLatin1String(kInternalErrorString));
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Could not fetch credentials through WINAPI. WINAPI error: %1")
          .arg(kSecretNotFound)));
  // Forgetting still works: the record no longer claims a persisted password.
  EXPECT_EQ(container.forgetPersistedPassword(user), Ok);
  EXPECT_EQ(container.persistedPassword(user), QString());
}

}  // namespace
}  // namespace zarn
