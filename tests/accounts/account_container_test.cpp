#include <sys/resource.h>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryFile>
#include <csignal>

#include "config/configuration_set.h"
#include "container_fixture.h"
#include "core/constants.h"
#include "core/io_argument_set.h"
#include "fake_platform.h"
#include "log_capture.h"
#include "platform/aes_gcm_protection.h"
#include "platform/file_lock.h"

namespace zarn {
namespace {

using test::ContainerTest;
using test::LogCapture;

const QString kError = QLatin1String(kInternalErrorString);

// Builds a record with the same six members that addAccount writes. The timestamps are fixed so
// that a test can compare a listing exactly, and "auth" is null as in an account without a token.
QJsonObject recordFor(const QString& name, bool isDefault = false) {
  return QJsonObject{{"username", name},
                     {"default", isDefault},
                     {"created", "2024-01-01T10:00:00"},
                     {"last_edit", "2024-01-01T10:00:00"},
                     {"pw_properties", QJsonObject{{"is_persisted", false}}},
                     {"auth", QJsonValue()}};
}

TEST_F(ContainerTest, FreshHomeGetsAnEmptyPrivateContainer) {
  EXPECT_EQ(path(), home.zarnFolder() + "/.creds");
  EXPECT_EQ(test::fileMode(path()), 0600);
  EXPECT_EQ(test::fileMode(home.zarnFolder()), 0700);
  const QByteArray bytes = fileBytes();
  QJsonParseError error{};
  QJsonDocument::fromJson(bytes, &error);
  EXPECT_NE(error.error, QJsonParseError::NoError) << "the file must not be readable as JSON";
  // A parse error alone would also fit readable text with a few bytes in front, so the member name
  // is searched for as well.
  EXPECT_FALSE(bytes.contains("zarn_accounts"));
  EXPECT_EQ(document(), (QJsonObject{{"zarn_accounts", QJsonArray()}}));

  // The listing names its array "accounts", while the stored document uses "zarn_accounts".
  QByteArray out;
  ASSERT_EQ(container->listAccounts(out), Ok);
  EXPECT_EQ(QJsonDocument::fromJson(out).object(), (QJsonObject{{"accounts", QJsonArray()}}));
}

TEST_F(ContainerTest, OpeningTightensAWidenedFile) {
  ASSERT_TRUE(QFile::setPermissions(
      path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
  // No operation is called on this object before the mode is checked, so the constructor itself
  // has to turn 0604 back into 0600.
  AccountContainer reopened;
  EXPECT_EQ(test::fileMode(path()), 0600);
  // The container is already open this time, so it is the write in addAccount that has to correct
  // 0640.
  ASSERT_TRUE(QFile::setPermissions(
      path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
  ASSERT_EQ(reopened.addAccount("alice"), Ok);
  EXPECT_EQ(test::fileMode(path()), 0600) << "every write keeps the file owner-only";
}

TEST_F(ContainerTest, AddWritesANewRecord) {
  ASSERT_EQ(container->addAccount("alice"), Ok);
  const QJsonObject alice = record("alice");
  EXPECT_EQ(alice.value("default"), QJsonValue(false));
  EXPECT_EQ(alice.value("pw_properties"), (QJsonObject{{"is_persisted", false}}));
  EXPECT_TRUE(alice.value("auth").isNull());
  // Whole seconds without a zone: 2024-01-01T10:00:00 matches, while a trailing Z or a fraction of
  // a second does not.
  const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$");
  EXPECT_TRUE(stamp.match(alice.value("created").toString()).hasMatch());
  EXPECT_TRUE(stamp.match(alice.value("last_edit").toString()).hasMatch());
  // QJsonObject returns its keys sorted, hence the alphabetical list. A member added to new
  // records makes this comparison fail.
  EXPECT_EQ(alice.keys(),
            (QStringList{"auth", "created", "default", "last_edit", "pw_properties", "username"}));
}

TEST_F(ContainerTest, DuplicateAddFailsAndLeavesTheFile) {
  ASSERT_EQ(container->addAccount("alice"), Ok);
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->addAccount("alice"), UserAlreadyExists);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_TRUE(capture.contains("Account \"alice\" already exists!"));
}

TEST_F(ContainerTest, NamesAreCaseSensitive) {
  ASSERT_EQ(container->addAccount("alice"), Ok);
  ASSERT_EQ(container->addAccount("Alice"), Ok);
  EXPECT_EQ(names(), (QStringList{"alice", "Alice"}));
  // "ALICE" equals neither stored name, so removal must not fold case either; a match here would
  // delete somebody else's account.
  EXPECT_EQ(container->removeAccount("ALICE"), UserNotFound);
}

TEST_F(ContainerTest, NewDefaultMovesBothRecordsToTheEnd) {
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_EQ(container->addAccount(name), Ok);
  }
  // From a, b, c the new default is taken out and appended, giving b, c, a.
  ASSERT_EQ(container->setDefaultAccount("a"), Ok);
  EXPECT_EQ(names(), (QStringList{"b", "c", "a"}));
  // The old default a is already last in b, c, a; b goes behind it, giving c, a, b. The old
  // default thus stands directly before the new one.
  ASSERT_EQ(container->setDefaultAccount("b"), Ok);
  EXPECT_EQ(names(), (QStringList{"c", "a", "b"}));
  EXPECT_EQ(record("a").value("default"), QJsonValue(false));
  EXPECT_EQ(record("b").value("default"), QJsonValue(true));
  EXPECT_EQ(container->defaultAccountName(), "b");
}

// Passes the first `passes` protections to the real backend and fails the
// ones after, counting them all.
class CountingProtection : public DataProtection {
 public:
  // `passes` is the number of protect calls that reach the real backend: 1 lets a single write
  // through, 0 none.
  explicit CountingProtection(int passes) : passes_(passes) {}
  int protect(const QByteArray& plain, QByteArray& out) override {
    // The call is counted before the comparison. With passes_ at 1 the first call compares 1 > 1
    // and encrypts, the second compares 2 > 1 and fails. Failed calls are therefore part of the
    // count.
    return ++protections > passes_ ? kProtectionCipherError : real_.protect(plain, out);
  }
  // Reading is neither counted nor limited, so the container can still load its document before a
  // change and the tests can inspect it afterwards.
  int unprotect(const QByteArray& in, QByteArray& out) override { return real_.unprotect(in, out); }
  int protections = 0;

 private:
  int passes_;
  AesGcmProtection real_;
};

// Collects the name of every record flagged as default instead of stopping at the first, so a
// document with two defaults shows up as a list of two.
QStringList defaultsIn(const QJsonArray& accounts) {
  QStringList defaults;
  for (const QJsonValue& account : accounts) {
    if (account.toObject().value("default") == QJsonValue(true)) {
      defaults << account.toObject().value("username").toString();
    }
  }
  return defaults;
}

TEST_F(ContainerTest, NewDefaultIsOneWrite) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  ASSERT_EQ(container->addAccount("b"), Ok);
  ASSERT_EQ(container->setDefaultAccount("a"), Ok);
  // Installed after the setup, so the count covers setDefaultAccount alone. Clearing the old flag
  // and setting the new one in separate writes would fail at the second write.
  CountingProtection oneWrite(1);
  // Takes a pointer to oneWrite, which is declared first and so outlives this guard.
  test::ScopedProtection scoped(&oneWrite);
  EXPECT_EQ(container->setDefaultAccount("b"), Ok);
  EXPECT_EQ(oneWrite.protections, 1);
  EXPECT_EQ(defaultsIn(accounts()), QStringList{"b"});
}

TEST_F(ContainerTest, FailedNewDefaultKeepsTheOldOne) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  ASSERT_EQ(container->addAccount("b"), Ok);
  ASSERT_EQ(container->setDefaultAccount("a"), Ok);
  const QByteArray before = fileBytes();
  CountingProtection noWrite(0);
  test::ScopedProtection scoped(&noWrite);
  EXPECT_EQ(container->setDefaultAccount("b"), GeneralError);
  EXPECT_EQ(fileBytes(), before);
  // Works with the failing protection still installed because CountingProtection passes unprotect
  // through.
  EXPECT_EQ(container->defaultAccountName(), "a");
}

TEST_F(ContainerTest, SettingTheCurrentDefaultWritesNothing) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  ASSERT_EQ(container->setDefaultAccount("a"), Ok);
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->setDefaultAccount("a"), Ok);
  EXPECT_EQ(fileBytes(), before) << "a rewrite would draw a new nonce";
  EXPECT_TRUE(capture.contains("\"a\" is already the default. Do nothing."));
}

TEST_F(ContainerTest, UnknownNamesAreNotFound) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  const QByteArray before = fileBytes();
  EXPECT_EQ(container->removeAccount("b"), UserNotFound);
  EXPECT_EQ(container->setDefaultAccount("b"), UserNotFound);
  EXPECT_EQ(container->findAccount("b").outcome, AccountLookup::Outcome::NotFound);
  EXPECT_EQ(fileBytes(), before);
}

TEST_F(ContainerTest, RemovingTheDefaultLeavesNone) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  ASSERT_EQ(container->addAccount("b"), Ok);
  ASSERT_EQ(container->setDefaultAccount("a"), Ok);
  ASSERT_EQ(container->removeAccount("a"), Ok);
  EXPECT_EQ(names(), QStringList{"b"});
  // The remaining account is not promoted, and having no default gives an empty name instead of
  // the error string.
  EXPECT_EQ(container->defaultAccountName(), "");
}

TEST_F(ContainerTest, ListingHoldsNoTokenOrPassword) {
  // This record carries a secret in both places that can hold one: the value in "pw_properties"
  // and the token in "auth".
  QJsonObject plain = recordFor("plainuser", true);
  plain.insert(
      "pw_properties",
      QJsonObject{{"is_persisted", true}, {"type", "plain"}, {"value", "hunter2-password"}});
  plain.insert("auth", QJsonObject{{"access_token", "tok-SECRET"}, {"token_type", "Bearer"}});
  writeAccounts({plain, recordFor("other")});
  const QJsonArray listed = listing();
  ASSERT_EQ(listed.size(), 2);
  // An exact comparison: "is_persisted" is lifted out of "pw_properties" to the top level, while
  // the password type, its value and "auth" must be absent.
  EXPECT_EQ(listed.at(0).toObject(), (QJsonObject{{"created", "2024-01-01T10:00:00"},
                                                  {"default", true},
                                                  {"is_persisted", true},
                                                  {"last_edit", "2024-01-01T10:00:00"},
                                                  {"username", "plainuser"}}));
  EXPECT_EQ(listed.at(1).toObject().value("is_persisted"), QJsonValue(false));
  // The raw output is searched too, so that a secret outside the "accounts" array would also be
  // found.
  QByteArray raw;
  ASSERT_EQ(container->listAccounts(raw), Ok);
  EXPECT_FALSE(raw.contains("hunter2") || raw.contains("tok-SECRET"));
}

// One damaged document per row and what each operation makes of it.
struct DamagedCase {
  const char* name;
  QByteArray plainText;
  // Any code but Ok also requires that the output buffer keeps its previous content.
  ReturnCode list;
  // Any code but Ok also requires that the damaged file stays byte for byte as it was.
  ReturnCode add;
  const char* defaultName;  // nullptr: the error string
  AccountLookup::Outcome find;
};

// googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of DamagedCase. Failures then show the row's name in place of a dump of the struct.
void PrintTo(const DamagedCase& damaged, std::ostream* out) { *out << damaged.name; }

class DamagedContainer : public ContainerTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedContainer, OperationsReportIt) {
  const DamagedCase& damaged = GetParam();
  writePlain(damaged.plainText);
  // The reading calls come first because addAccount succeeds in one row and changes the document.
  EXPECT_EQ(container->findAccount("someone").outcome, damaged.find);
  EXPECT_EQ(container->defaultAccountName(),
            damaged.defaultName != nullptr ? QString(damaged.defaultName) : kError);
  // A recognisable value, so that clearing the buffer on failure is noticed as well as filling it.
  QByteArray out = "untouched";
  EXPECT_EQ(container->listAccounts(out), damaged.list);
  if (damaged.list != Ok) {
    EXPECT_EQ(out, "untouched");
  }
  const QByteArray before = fileBytes();
  EXPECT_EQ(container->addAccount("newcomer"), damaged.add);
  if (damaged.add != Ok) {
    EXPECT_EQ(fileBytes(), before);
  }
}

// The record has a name and a default flag but an empty "pw_properties". Lookup and add manage
// without "is_persisted"; the listing has to output it and fails.
const QByteArray kNoIsPersisted =
    R"({"zarn_accounts":[{"username":"a","default":true,"pw_properties":{}}]})";

// The rows go from text that is not JSON to a document with one member missing.
// RecordWithoutUserName expects an empty default name, not the error string: its record is flagged
// false, so no default's name is needed. Looking up an account does need the name and reports the
// corruption.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedContainer,
    ::testing::Values(
        DamagedCase{"NotJson", "not json at all", AccountStorageCorrupted, AccountStorageCorrupted,
                    nullptr, AccountLookup::Outcome::Corrupted},
        DamagedCase{"RootIsAnArray", "[1,2]", AccountStorageCorrupted, AccountStorageCorrupted,
                    nullptr, AccountLookup::Outcome::Corrupted},
        DamagedCase{"AccountsNotAnArray", R"({"zarn_accounts":{}})", AccountStorageCorrupted,
                    AccountStorageCorrupted, nullptr, AccountLookup::Outcome::Corrupted},
        DamagedCase{"ElementNotAnObject", R"({"zarn_accounts":[7]})", AccountStorageCorrupted,
                    AccountStorageCorrupted, nullptr, AccountLookup::Outcome::Corrupted},
        DamagedCase{"RecordWithoutUserName", R"({"zarn_accounts":[{"default":false}]})",
                    AccountStorageCorrupted, AccountStorageCorrupted, "",
                    AccountLookup::Outcome::Corrupted},
        DamagedCase{"RecordWithoutIsPersisted", kNoIsPersisted, AccountStorageCorrupted, Ok, "a",
                    AccountLookup::Outcome::NotFound}),
    [](const ::testing::TestParamInfo<DamagedCase>& param) {
      // googletest builds test names from this, so row names must be unique and made of letters,
      // digits or underscores.
      return std::string(param.param.name);
    });

TEST_F(ContainerTest, RecordWithoutIsPersistedBreaksOnlyTheListing) {
  writePlain(kNoIsPersisted);
  ASSERT_EQ(container->addAccount("b"), Ok);
  ASSERT_EQ(container->setDefaultAccount("b"), Ok);
  ASSERT_EQ(container->removeAccount("b"), Ok);
  // Three writes have gone through by now, and none of them dropped or refused the incomplete
  // record.
  EXPECT_EQ(container->findAccount("a").outcome, AccountLookup::Outcome::Found);
  QByteArray out;
  EXPECT_EQ(container->listAccounts(out), AccountStorageCorrupted);
}

TEST_F(ContainerTest, ContainerFromAnotherHomeIsCorrupted) {
  QByteArray foreign;
  {
    // AccountContainer takes no path, so it works in the home that is current. Creating another
    // home first gives the foreign container its own place and its own protection.
    test::TemporaryHome other;
    AccountContainer theirs;
    ASSERT_EQ(theirs.addAccount("stranger"), Ok);
    QFile file(theirs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are copied out because the file goes away with the temporary home at the end of
    // the block.
    foreign = file.readAll();
  }
  // Makes the fixture's home current again before its own container is used.
  home.activate();
  QFile mine(path());
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
  mine.write(foreign);
  mine.close();

  LogCapture capture;
  EXPECT_EQ(container->addAccount("me"), AccountStorageCorrupted);
  QByteArray out;
  EXPECT_EQ(container->listAccounts(out), AccountStorageCorrupted);
  EXPECT_EQ(fileBytes(), foreign) << "nothing repairs or replaces such a file";
  // The logged code is that of failed authentication: the bytes are unchanged but cannot be opened
  // in this home.
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Unable to decrypt data %1").arg(kProtectionAuthenticationFailed)));
  EXPECT_TRUE(capture.contains("Cannot read credentials"));
}

TEST_F(ContainerTest, FailedProtectionLeavesTheOldFile) {
  ASSERT_EQ(container->addAccount("a"), Ok);
  const QByteArray before = fileBytes();
  test::FailingProtection failing(kProtectionCipherError);
  test::ScopedProtection scoped(&failing);
  LogCapture capture;
  // The protection's own code stays in the log; the caller gets GeneralError.
  EXPECT_EQ(container->addAccount("b"), GeneralError);
  EXPECT_EQ(fileBytes(), before);
  // Compares the complete list in order: first the encryption failure, then the failed write that
  // follows from it.
  EXPECT_EQ(capture.lines(log::Level::Error),
            (QStringList{"Failure to cypher data", "unable to write to local account storage"}));
}

// The file-size limit makes every write beyond it fail the way a full disk
// does, for root as well.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // container can handle, so this comes before the limit is lowered.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous_;
    // Lowers the soft limit only. An unprivileged process cannot raise a hard limit again, and the
    // destructor has to restore the old value.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // The limit is lifted before the handler returns; in the other order a write in between could
    // still end the process.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the limit and the handler a second time, perhaps while another limit is
  // in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(ContainerTest, FullDiskLeavesTheOldFileWhole) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(container->addAccount(QStringLiteral("user%1").arg(i)), Ok);
  }
  const QByteArray before = fileBytes();
  LogCapture capture;
  {
    // The limit equals the size of the file with five accounts, so a larger one with a sixth
    // cannot be written completely. It applies to the whole process, and the block ends before the
    // checks to keep it away from other output.
    FileSizeLimit limit(static_cast<rlim_t>(before.size()));
    EXPECT_EQ(container->addAccount("one-too-many"), GeneralError);
  }
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(names().size(), 5);
  EXPECT_TRUE(capture.anyContains("Could not write local account storage"));
  // QDir::Hidden is needed because the names start with a dot. The pattern also covers
  // ".creds.lock", so a lock file left behind would fail the comparison too.
  const QStringList leftovers =
      QDir(home.zarnFolder()).entryList(QStringList{".creds*"}, QDir::Files | QDir::Hidden);
  EXPECT_EQ(leftovers, QStringList{".creds"}) << "no temporary file is left behind";
}

TEST_F(ContainerTest, DirectoryInPlaceOfTheFileFailsCleanly) {
  ASSERT_TRUE(QFile::remove(path()));
  ASSERT_TRUE(QDir().mkdir(path()));
  // A new container, so that opening meets the directory as well and must get through the
  // constructor without replacing it.
  AccountContainer blocked;
  EXPECT_EQ(blocked.addAccount("a"), AccountStorageCorrupted);
  QByteArray out;
  EXPECT_EQ(blocked.listAccounts(out), AccountStorageCorrupted);
  EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(ContainerTest, HeldLockFailsAChangeWithAClearError) {
  // The name must match the lock file the container uses, its path plus ".lock". A second
  // QLockFile object in the same process is enough to block it.
  QLockFile other(path() + ".lock");
  ASSERT_TRUE(other.tryLock(0));
  // Sets the container's wait for the lock to zero, so that the test does not sit through the
  // usual wait.
  test::LockWait noWait(0);
  LogCapture capture;
  EXPECT_EQ(container->addAccount("a"), GeneralError);
  EXPECT_TRUE(capture.anyContains("Could not lock the local account storage"));
  other.unlock();
  // The same call succeeds once the lock is free, so the failed attempt left nothing behind that
  // blocks later changes.
  EXPECT_EQ(container->addAccount("a"), Ok);
}

class SelectCallAccount : public ContainerTest {
 protected:
  // Writes a settings file with the four server values, loads it and returns the set. An empty
  // accountName leaves the ACCOUNT_NAME line out altogether, so those tests cover a missing key
  // and not an empty value.
  std::unique_ptr<ConfigurationSet> configuration(const QString& accountName) {
    ini = std::make_unique<QTemporaryFile>();
    EXPECT_TRUE(ini->open());
    QByteArray text =
        "SIGNING_SERVER_URL=https://sign.example\nAUTH_SERVER_URL=https://auth.example\n"
        "AUTH_API_VER=v1\nSERVER_CERT=ca.pem\n";
    if (!accountName.isEmpty()) {
      text += "ACCOUNT_NAME=" + accountName.toUtf8() + "\n";
    }
    ini->write(text);
    // Flushes the text so that loadValues can read it through the file name. Closing does not
    // delete a QTemporaryFile; its destructor does.
    ini->close();
    auto set = std::make_unique<ConfigurationSet>(ini->fileName());
    EXPECT_EQ(set->loadValues(), Ok);
    return set;
  }
  // A member so that the file outlives configuration(); a further call replaces it and removes the
  // earlier file.
  std::unique_ptr<QTemporaryFile> ini;
  IoArgumentSet arguments;
  // A ZARN_ACCOUNT of the environment running the tests must not decide them.
  test::ScopedVariable noAccountFromEnvironment{"ZARN_ACCOUNT", nullptr};
};

TEST_F(SelectCallAccount, ConfiguredNameWinsOverTheDefault) {
  ASSERT_EQ(container->addAccount("stored"), Ok);
  ASSERT_EQ(container->setDefaultAccount("stored"), Ok);
  // No account named "configured" is stored, yet the call succeeds: a configured name needs no
  // matching record. The temporary ConfigurationSet lives until the end of this full expression,
  // which covers the call.
  EXPECT_EQ(container->selectCallAccount(*configuration("configured"), arguments), Ok);
  EXPECT_EQ(arguments.accountName(), "configured");
}

TEST_F(SelectCallAccount, DefaultAccountWithoutConfiguredName) {
  ASSERT_EQ(container->addAccount("stored"), Ok);
  ASSERT_EQ(container->setDefaultAccount("stored"), Ok);
  EXPECT_EQ(container->selectCallAccount(*configuration(""), arguments), Ok);
  EXPECT_EQ(arguments.accountName(), "stored");
}

TEST_F(SelectCallAccount, NoDefaultFails) {
  ASSERT_EQ(container->addAccount("stored"), Ok);
  LogCapture capture;
  // One account is stored, but it is not flagged as default, and being the only one does not make
  // it the choice.
  EXPECT_EQ(container->selectCallAccount(*configuration(""), arguments), AccountError);
  EXPECT_TRUE(arguments.accountName().isEmpty());
  EXPECT_TRUE(capture.contains("Could not pick default user account"));
}

// $ZARN_ACCOUNT, ACCOUNT_NAME and the default account, in that order; an
// empty variable counts as unset.
struct AccountSourceCase {
  const char* label;
  const char* environment;  // nullptr: unset
  // An empty string leaves ACCOUNT_NAME out of the settings file, see configuration().
  const char* configured;
  bool withDefault;
  const char* chosen;  // nullptr: AccountError
};

class AccountSource : public SelectCallAccount,
                      public ::testing::WithParamInterface<AccountSourceCase> {};

TEST_P(AccountSource, PicksTheFirstThatIsSet) {
  const AccountSourceCase& c = GetParam();
  ASSERT_EQ(container->addAccount("stored"), Ok);
  if (c.withDefault) {
    ASSERT_EQ(container->setDefaultAccount("stored"), Ok);
  }
  // Nested inside the fixture's guard for the same variable. As a local it ends first, so the two
  // are undone in reverse order.
  const test::ScopedVariable environment("ZARN_ACCOUNT", c.environment);
  const ReturnCode rc = container->selectCallAccount(*configuration(c.configured), arguments);
  if (c.chosen == nullptr) {
    EXPECT_EQ(rc, AccountError);
    EXPECT_TRUE(arguments.accountName().isEmpty());
  } else {
    EXPECT_EQ(rc, Ok);
    EXPECT_EQ(arguments.accountName(), QString(c.chosen));
  }
}

// The rows take away one source after another. "fromenv" wins even with a configured name and a
// default present, and the last row has no source left, although the account "stored" exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountSource,
    ::testing::Values(
        AccountSourceCase{"EnvironmentOverConfiguration", "fromenv", "configured", true, "fromenv"},
        AccountSourceCase{"EnvironmentWithoutDefault", "fromenv", "", false, "fromenv"},
        AccountSourceCase{"EmptyEnvironmentFallsToConfiguration", "", "configured", true,
                          "configured"},
        AccountSourceCase{"EmptyEnvironmentFallsToDefault", "", "", true, "stored"},
        AccountSourceCase{"NothingSetAndNoDefault", nullptr, "", false, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace zarn
