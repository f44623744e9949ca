// Runs inside run_with_keyring.sh: a private session bus with gnome-keyring.
#include <gtest/gtest.h>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "accounts/account_container.h"
#include "core/constants.h"
#include "log_capture.h"
#include "platform/file_secret_store.h"
#include "platform/secret_service_store.h"
#include "platform/secret_store.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;

// Not plain ASCII, so that a step that used another encoding than UTF-8 would change the text and
// fail the comparisons.
const QString kPassword = QStringLiteral("Grüße-€-пароль");

// Asks the keyring through the secret-tool program, so that what the library stored is checked by
// code other than its own. An exit code of -1 stands for a tool that did not start or did not
// finish within 30 s.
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

// Members are built in the order of their declaration: the store choice and the temporary home are
// in place before the container is made, and they are undone only after it is gone.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        << "run through run_with_keyring.sh";
    ASSERT_EQ(container.addAccount(user), Ok);
  }

  // Tests that unset it to let the library choose get the old value back.
  test::ScopedVariable storeChoice{"ZARN_CREDENTIAL_STORE", "secret-service"};
  test::TemporaryHome home;
  AccountContainer container;
  // Each test has its own account, so leftovers of one never meet another.
  QString user =
      QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
  // The attribute under which secret-tool finds the item, so it has to equal the target the
  // container writes, such as Dorvo_ZARN_PersistingAgainReplaces.
  QString target = QStringLiteral("Dorvo_ZARN_") + user;
};

TEST_F(SecretServiceTest, ServiceAnswersAndIsChosenAutomatically) {
  // Takes back the fixture's choice, so that openSecretStore has to decide by itself.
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
  // The zero byte is appended by hand because the array from toUtf8() does not count its
  // terminator as content.
  EXPECT_EQ(stored, kPassword.toUtf8() + QByteArray(1, '\0'))
      << "the secret is the UTF-8 password and one zero byte";

  ASSERT_EQ(container.forgetPersistedPassword(user), Ok);
  // The lookup reports a missing item by its exit code, so the output is ignored here.
  secretTool({"lookup", "target", target}, &exitCode);
  EXPECT_NE(exitCode, 0) << "the credential is gone";
  EXPECT_EQ(container.persistedPassword(user), "");
  // The capture began before the password was stored, so the lines of storing, reading and
  // forgetting are all searched.
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(kPassword));
  }
}

TEST_F(SecretServiceTest, PersistingAgainReplaces) {
  ASSERT_EQ(container.setPersistedPassword(user, "first", 0), Ok);
  ASSERT_EQ(container.setPersistedPassword(user, "second", 0), Ok);
  EXPECT_EQ(container.persistedPassword(user), "second");
  // Works on the store directly, past the container, to see how many items the two writes left:
  // one removal succeeds and the next finds nothing.
  SecretServiceStore store;
  ASSERT_EQ(store.remove(target), 0);
  EXPECT_EQ(store.remove(target), kSecretNotFound) << "only one item was stored";
}

TEST_F(SecretServiceTest, CredentialDeletedOutsideIsNotFound) {
  ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  int exitCode = 0;
  // Deletes the item without the container knowing. Its record still claims a password, so the
  // read below gives the error string and not the empty string of an account that has none.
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

// A shell of the same user without a session bus: no Secret Service can be
// asked, and the file store serves.
class Headless {
 public:
  // The runtime directory is replaced as well, because D-Bus clients can find the session bus at
  // the socket "bus" in it even without the address variable.
  Headless()
      : choice_("ZARN_CREDENTIAL_STORE", nullptr),
        bus_("DBUS_SESSION_BUS_ADDRESS", nullptr),
        xdg_("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()).constData()) {}

 private:
  // Has to stay the first member: xdg_ takes its path during construction, and the directory must
  // outlast the variable that names it.
  QTemporaryDir runtime_;
  test::ScopedVariable choice_;
  test::ScopedVariable bus_;
  test::ScopedVariable xdg_;
};

// Goes by the exit code alone; anything but 0, the -1 of an unfinished tool included, counts as
// not held.
bool keyringHolds(const QString& target) {
  int exitCode = 0;
  secretTool({"lookup", "target", target}, &exitCode);
  return exitCode == 0;
}

// Opens the file store of this home itself, whatever store ZARN_CREDENTIAL_STORE or the account's
// record names.
bool fileStoreHolds(const test::TemporaryHome& home, const QString& target) {
  FileSecretStore files(home.zarnFolder());
  QByteArray secret;
  return files.read(target, secret) == 0;
}

// What the account's record says about its password, apart from what the stores really hold.
// Without the entry the object is empty, and comparisons with its values fail.
QJsonObject passwordProperties(AccountContainer& container, const QString& user) {
  return container.findAccount(user).record.value("pw_properties").toObject();
}

// The record names the Secret Service, so the shell must not fall back to the file store: reading
// gives the error string and forgetting fails. The record has to survive that failure, or the
// secret would stay in the keyring with nothing pointing to it.
TEST_F(SecretServiceTest, PasswordOfTheSessionIsNotForgottenFromAShell) {
  ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  EXPECT_EQ(passwordProperties(container, user).value("store"), "secret-service");
  {
    Headless shell;
    LogCapture capture;
    EXPECT_EQ(container.persistedPassword(user), QLatin1String(kInternalErrorString));
    EXPECT_EQ(container.forgetPersistedPassword(user), AccountError);
    EXPECT_TRUE(capture.anyContains("The password is kept in the Secret Service"));
  }
  // The block has ended and the bus address is back, which secret-tool needs to reach the keyring.
  EXPECT_TRUE(keyringHolds(target));
  EXPECT_EQ(passwordProperties(container, user).value("is_persisted"), true);

  LogCapture capture;
  ASSERT_EQ(container.forgetPersistedPassword(user), Ok);
  EXPECT_TRUE(
      capture.contains("Removed the persisted password from the secret-service credential store"));
  EXPECT_FALSE(keyringHolds(target));
}

TEST_F(SecretServiceTest, PasswordOfAShellIsReadAndForgottenInTheSession) {
  qunsetenv("ZARN_CREDENTIAL_STORE");
  {
    // Only the write happens without a bus; the reads and the removal after the block run with the
    // service answering, and still have to use the file store.
    Headless shell;
    ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  }
  EXPECT_EQ(passwordProperties(container, user).value("store"), "file");
  EXPECT_TRUE(SecretServiceStore::answers());
  EXPECT_EQ(container.persistedPassword(user), kPassword) << "read where it was put";
  // Reading in the session must not copy the password into the keyring.
  EXPECT_FALSE(keyringHolds(target));

  LogCapture capture;
  ASSERT_EQ(container.forgetPersistedPassword(user), Ok);
  EXPECT_TRUE(capture.contains("Removed the persisted password from the file credential store"));
  EXPECT_FALSE(fileStoreHolds(home, target));
}

TEST_F(SecretServiceTest, PersistingInTheSessionMovesThePasswordOfAShell) {
  qunsetenv("ZARN_CREDENTIAL_STORE");
  {
    Headless shell;
    ASSERT_EQ(container.setPersistedPassword(user, "first", 0), Ok);
  }
  ASSERT_TRUE(fileStoreHolds(home, target));
  LogCapture capture;
  // Writes to the newly chosen store and has to clear the old one too, or "first" would remain in
  // the file store after the record stops naming it.
  ASSERT_EQ(container.setPersistedPassword(user, "second", 0), Ok);
  EXPECT_EQ(passwordProperties(container, user).value("store"), "secret-service");
  EXPECT_TRUE(
      capture.contains("Removed the earlier persisted password from the file credential store"));
  EXPECT_FALSE(fileStoreHolds(home, target)) << "no copy left behind";
  EXPECT_EQ(container.persistedPassword(user), "second");
}

// A record written before records named their store.
TEST_F(SecretServiceTest, OldRecordIsFoundAndForgottenInTheKeyring) {
  SecretServiceStore keyring;
  // Goes past the container, so that no record is written along with the item.
  ASSERT_EQ(keyring.write(target, user, "An ZARN Client", kPassword.toUtf8() + '\0'), 0);
  QJsonObject record = container.findAccount(user).record;
  // Replaces the whole entry by one without "store", so the container has to find the right store
  // without being told.
  record.insert("pw_properties",
                QJsonObject{{"is_persisted", true}, {"type", "winapi"}, {"value", target}});
  ASSERT_EQ(container.updateAccount(record), Ok);

  EXPECT_EQ(container.persistedPassword(user), kPassword);
  LogCapture capture;
  ASSERT_EQ(container.forgetPersistedPassword(user), Ok);
  EXPECT_TRUE(
      capture.contains("Removed the persisted password from the secret-service credential store"));
  EXPECT_FALSE(keyringHolds(target));
}

TEST_F(SecretServiceTest, RemovingTheAccountRemovesItsPasswordFromTheKeyring) {
  ASSERT_EQ(container.setPersistedPassword(user, kPassword, 0), Ok);
  ASSERT_TRUE(keyringHolds(target));
  // The record is the only place that names the password's store, so the secret has to go together
  // with it.
  ASSERT_EQ(container.removeAccount(user), Ok);
  EXPECT_FALSE(keyringHolds(target));

  // Add, forget: nothing of the old account comes back.
  ASSERT_EQ(container.addAccount(user), Ok);
  // The same user name gives the same target, so an item left in the keyring could turn up again
  // under the new account.
  EXPECT_EQ(container.persistedPassword(user), "");
  // Forgetting is fine with nothing persisted: it returns Ok and not an error.
  EXPECT_EQ(container.forgetPersistedPassword(user), Ok);
  EXPECT_FALSE(keyringHolds(target));
}

}  // namespace
}  // namespace zarn
