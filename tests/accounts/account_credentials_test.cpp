/*
 * Checks how an AccountContainer handles persisted passwords and access tokens: the account record
 * and the credential store have to stay in step, also when one of them fails. CredentialsTest
 * starts with the account "alice" and an in-memory store whose entries, call count and injected
 * errors the tests use. HeadlessTest leaves that store out and arranges the environment so that no
 * session bus is found, which brings the file store into play. A refused change is recognised by
 * unchanged file bytes, often together with a store call count of zero. Some tests also search the
 * log for the secret itself.
 */
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>

#include "container_fixture.h"
#include "core/constants.h"
#include "fake_platform.h"
#include "log_capture.h"
#include "platform/file_secret_store.h"

namespace zarn {
namespace {

using test::ContainerTest;
using test::LogCapture;

// What password and token lookups return on failure. An empty string means something else: nothing
// is stored.
const QString kError = QLatin1String(kInternalErrorString);
// Non-ASCII on purpose: the secret is the UTF-8 form.
const QString kPassword = QStringLiteral("pässwörd-€-秘密");

class CredentialsTest : public ContainerTest {
 protected:
  // The base set-up has to run first, since the container used on the next line comes from it.
  void SetUp() override {
    ContainerTest::SetUp();
    ASSERT_EQ(container->addAccount("alice"), Ok);
  }
  // Replaces "pw_properties" and writes the whole record back, leaving the other members as they
  // were. Tests use it for forms that setPersistedPassword does not produce.
  void setPasswordProperties(const QJsonObject& properties) {
    QJsonObject alice = record("alice");
    alice.insert("pw_properties", properties);
    ASSERT_EQ(container->updateAccount(alice), Ok);
  }
  // Stands in for the system's credential store, so tests can look at entries, count calls and
  // make a write or a removal fail.
  test::ScopedMemorySecretStore store;
};

TEST_F(CredentialsTest, PersistReadAndForget) {
  // Opened before the first call, so the search at the end covers the log lines of persisting,
  // reading and forgetting alike.
  LogCapture capture;
  ASSERT_EQ(container->setPersistedPassword("alice", kPassword, 0), Ok);
  // The record holds the target name and the name of the store, not the password itself.
  EXPECT_EQ(record("alice").value("pw_properties"), (QJsonObject{{"is_persisted", true},
                                                                 {"type", "winapi"},
                                                                 {"value", "Dorvo_ZARN_alice"},
                                                                 {"store", "memory"}}));
  ASSERT_TRUE(store->entries.contains("Dorvo_ZARN_alice"));
  const auto entry = store->entries.value("Dorvo_ZARN_alice");
  // The secret is stored as UTF-8 with one zero byte at the end; the read below has to drop that
  // byte to give back the same string.
  EXPECT_EQ(entry.secret, kPassword.toUtf8() + QByteArray(1, '\0'));
  EXPECT_EQ(entry.comment, "An ZARN Client");
  EXPECT_EQ(entry.userName, "alice");

  QString read = container->persistedPassword("alice");
  EXPECT_EQ(read, kPassword);

  // Forgetting clears both sides: the store entry goes, and the record returns to the form of a
  // new account without type, value or store.
  ASSERT_EQ(container->forgetPersistedPassword("alice"), Ok);
  EXPECT_TRUE(store->entries.isEmpty());
  EXPECT_TRUE(capture.contains("Removed the persisted password from the memory credential store"));
  EXPECT_EQ(record("alice").value("pw_properties"), (QJsonObject{{"is_persisted", false}}));
  EXPECT_EQ(container->persistedPassword("alice"), "");
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(kPassword)) << line.toStdString();
  }
}

TEST_F(CredentialsTest, PersistingAgainReplacesTheCredential) {
  ASSERT_EQ(container->setPersistedPassword("alice", "first", 0), Ok);
  ASSERT_EQ(container->setPersistedPassword("alice", "second", 0), Ok);
  // Both calls build the same target name from "alice", so the second password overwrites the
  // first and does not add an entry.
  EXPECT_EQ(store->entries.size(), 1);
  EXPECT_EQ(container->persistedPassword("alice"), "second");
}

struct RefusedPersist {
  const char* name;
  const char* user;
  const char* password;
  // The encryption mode; 0 is the value the other tests pass, and a row with 1 expects a refusal.
  int mode;
  ReturnCode code;
  // Must be the complete error output, so a second error line fails the test as well.
  const char* errorLine;
};

// Lets googletest print the row's name; the overload has to share the namespace of RefusedPersist
// to be found.
void PrintTo(const RefusedPersist& refused, std::ostream* out) { *out << refused.name; }

class RefusedPersistTest : public CredentialsTest,
                           public ::testing::WithParamInterface<RefusedPersist> {};

TEST_P(RefusedPersistTest, TouchesNeitherStoreNorRecord) {
  const RefusedPersist& refused = GetParam();
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->setPersistedPassword(refused.user, refused.password, refused.mode),
            refused.code);
  // No call at all, not even a read: input, user and mode are checked before the store is
  // involved.
  EXPECT_EQ(store->calls, 0);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(capture.lines(log::Level::Error), QStringList{refused.errorLine});
}

// An empty user name is invalid input and gives InternalError, whereas a well-formed but unknown
// one gives UserNotFound.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPersistTest,
    ::testing::Values(RefusedPersist{"EmptyUser", "", "pw", 0, InternalError,
                                     "Cannot set persisted credentials. Invalid input."},
                      RefusedPersist{"EmptyPassword", "alice", "", 0, InternalError,
                                     "Cannot set persisted credentials. Invalid input."},
                      RefusedPersist{"UnknownUser", "bob", "pw", 0, UserNotFound,
                                     "Could not find user \"bob\""},
                      RefusedPersist{"OtherMode", "alice", "pw", 1, InternalError,
                                     "Internal error when reading credentials encrypting mode"}),
    [](const ::testing::TestParamInfo<RefusedPersist>& param) {
      return std::string(param.param.name);
    });

TEST_F(CredentialsTest, TargetNameLimit) {
  // The limit applies to the whole target name. The prefix has 11 characters, so a name of 32756
  // gives exactly 32767 and fits, while 32757 gives 32768 and is refused.
  const int prefix = QStringLiteral("Dorvo_ZARN_").size();
  const QString longest(32767 - prefix, QLatin1Char('x'));
  const QString tooLong(32768 - prefix, QLatin1Char('y'));
  ASSERT_EQ(container->addAccount(longest), Ok);
  // The container accepts the long name itself; the limit matters only once a password is to be
  // persisted.
  ASSERT_EQ(container->addAccount(tooLong), Ok);
  LogCapture capture;
  EXPECT_EQ(container->setPersistedPassword(tooLong, "pw", 0), AccountError);
  EXPECT_TRUE(capture.contains("Target name too long"));
  // The length is checked before the store is called, so nothing has to be undone there.
  EXPECT_EQ(store->calls, 0);
  EXPECT_EQ(container->setPersistedPassword(longest, "pw", 0), Ok);
  EXPECT_TRUE(store->entries.contains("Dorvo_ZARN_" + longest));
}

TEST_F(CredentialsTest, FailedStoreWriteLeavesTheRecord) {
  store->failWrite = 5;
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->setPersistedPassword("alice", "pw", 0), AccountError);
  // The record must not claim a persisted password that the store did not accept.
  EXPECT_EQ(fileBytes(), before);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{"Could not save credentials through WINAPI. WINAPI error: 5"});
}

TEST_F(CredentialsTest, CredentialDeletedElsewhereIsReported) {
  ASSERT_EQ(container->setPersistedPassword("alice", "pw", 0), Ok);
  // Removes the entry without telling the container, so the record still claims a persisted
  // password.
  store->entries.clear();
  LogCapture capture;
  // The error string, not an empty one, so that a caller can tell a lost password from one that
  // was not persisted.
  EXPECT_EQ(container->persistedPassword("alice"), kError);
  EXPECT_TRUE(capture.contains("Could not fetch credentials through WINAPI. WINAPI error: 1168"));
}

// What persistedPassword makes of each form of "pw_properties".
struct PropertiesCase {
  const char* name;
  QJsonObject properties;
  const char* result;   // nullptr: the error string
  const char* logLine;  // nullptr: no warning or error
};

void PrintTo(const PropertiesCase& properties, std::ostream* out) { *out << properties.name; }

class PasswordProperties : public CredentialsTest,
                           public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(PasswordProperties, ReadAsSpecified) {
  // Done before the log capture starts, so that only lines from the lookup are compared.
  setPasswordProperties(GetParam().properties);
  LogCapture capture;
  EXPECT_EQ(container->persistedPassword("alice"),
            GetParam().result != nullptr ? QString::fromUtf8(GetParam().result) : kError);
  // Both levels are joined, so a row without a logLine demands silence in warnings and errors
  // alike.
  QStringList problems = capture.lines(log::Level::Warn) + capture.lines(log::Level::Error);
  EXPECT_EQ(problems,
            GetParam().logLine != nullptr ? QStringList{GetParam().logLine} : QStringList());
  // Holds for each row: a plain password comes from the record itself, and a "winapi" entry
  // without a target is refused before the store is asked.
  EXPECT_EQ(store->calls, 0);
}

// A missing or false "is_persisted" means no password and gives an empty string. Any other defect,
// such as the text "yes" in place of a boolean or the number 3 as a value, gives the error string.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordProperties,
    ::testing::Values(
        PropertiesCase{"Empty", {}, "", nullptr},
        PropertiesCase{"NotPersisted", {{"is_persisted", false}}, "", nullptr},
        PropertiesCase{"IsPersistedNotABoolean", {{"is_persisted", "yes"}}, nullptr, nullptr},
        PropertiesCase{"Plain",
                       {{"is_persisted", true}, {"type", "plain"}, {"value", "kept in file"}},
                       "kept in file",
                       nullptr},
        PropertiesCase{"PlainValueNotAString",
                       {{"is_persisted", true}, {"type", "plain"}, {"value", 3}},
                       nullptr,
                       nullptr},
        PropertiesCase{"Keytab",
                       {{"is_persisted", true}, {"type", "keytab"}},
                       nullptr,
                       "Unknown password type"},
        PropertiesCase{"MissingType", {{"is_persisted", true}}, nullptr, "Unknown password type"},
        PropertiesCase{"WinapiWithoutTarget",
                       {{"is_persisted", true}, {"type", "winapi"}},
                       nullptr,
                       "User \"alice\" has an invalid target name for WINAPI"}),
    [](const ::testing::TestParamInfo<PropertiesCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(CredentialsTest, LookupsOfUnknownUsersAreEmpty) {
  // An unknown user reads like one without a password or token. The changing calls differ:
  // forgetting for an unknown user reports UserNotFound.
  EXPECT_EQ(container->persistedPassword("nobody"), "");
  EXPECT_EQ(container->accessToken("nobody"), "");
}

TEST_F(CredentialsTest, LookupsOfACorruptedContainerFail) {
  // Replaces the whole document, so the account made in SetUp cannot be read any more.
  writePlain("garbage");
  LogCapture capture;
  EXPECT_EQ(container->persistedPassword("alice"), kError);
  EXPECT_EQ(container->accessToken("alice"), kError);
  EXPECT_EQ(container->forgetPersistedPassword("alice"), AccountStorageCorrupted);
  // The input is valid, but the record cannot be read, so the password must not reach the store;
  // the call count below confirms it.
  EXPECT_EQ(container->setPersistedPassword("alice", "pw", 0), AccountStorageCorrupted);
  EXPECT_TRUE(capture.contains("Error when fetching account details for user \"alice\""));
  EXPECT_EQ(store->calls, 0);
}

TEST_F(CredentialsTest, ForgetWithoutPersistedPasswordRewritesTheRecordOnly) {
  // Succeeds with nothing to forget, so a caller need not look first whether a password is
  // persisted.
  EXPECT_EQ(container->forgetPersistedPassword("alice"), Ok);
  EXPECT_EQ(store->calls, 0);
  EXPECT_EQ(record("alice").value("pw_properties"), (QJsonObject{{"is_persisted", false}}));
  EXPECT_EQ(container->forgetPersistedPassword("bob"), UserNotFound);
  EXPECT_EQ(container->forgetPersistedPassword(""), InternalError);
}

TEST_F(CredentialsTest, FailedDeleteLeavesTheRecord) {
  ASSERT_EQ(container->setPersistedPassword("alice", "pw", 0), Ok);
  store->failRemove = EIO;
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->forgetPersistedPassword("alice"), AccountError);
  // The record keeps pointing to the entry that could not be deleted, so a later attempt can still
  // find it.
  EXPECT_EQ(fileBytes(), before);
  EXPECT_TRUE(capture.contains(
      QStringLiteral("Could not delete persisted password through WINAPI. WINAPI error: %1")
          .arg(EIO)));
}

TEST_F(CredentialsTest, CredentialAlreadyGoneIsForgotten) {
  ASSERT_EQ(container->setPersistedPassword("alice", "pw", 0), Ok);
  // The store reports that the entry does not exist. That is the state forgetting aims for, so it
  // counts as success and the record is cleared.
  store->failRemove = kSecretNotFound;
  EXPECT_EQ(container->forgetPersistedPassword("alice"), Ok);
  // Empty and not the error string, because the record no longer claims a password. Compare
  // CredentialDeletedElsewhereIsReported, where it still does.
  EXPECT_EQ(container->persistedPassword("alice"), QString());
}

TEST_F(CredentialsTest, ForgetWinapiWithoutTargetIsCorrupted) {
  setPasswordProperties({{"is_persisted", true}, {"type", "winapi"}, {"value", ""}});
  LogCapture capture;
  // The record claims a stored password but does not say where, so clearing it as if all were done
  // would hide that an entry may remain.
  EXPECT_EQ(container->forgetPersistedPassword("alice"), AccountStorageCorrupted);
  EXPECT_TRUE(capture.contains("Invalid WINAPI TargetName"));
}

TEST_F(CredentialsTest, RemovingAnAccountRemovesItsPersistedPassword) {
  ASSERT_EQ(container->setPersistedPassword("alice", kPassword, 0), Ok);
  LogCapture capture;
  ASSERT_EQ(container->removeAccount("alice"), Ok);
  // The target name is built from the account name, so a leftover entry would sit exactly where a
  // later account called "alice" looks.
  EXPECT_TRUE(store->entries.isEmpty());
  EXPECT_TRUE(capture.contains("Removed the persisted password from the memory credential store"));

  // The same name again starts without a password, and forgetting finds none.
  ASSERT_EQ(container->addAccount("alice"), Ok);
  EXPECT_EQ(container->persistedPassword("alice"), "");
  EXPECT_EQ(container->forgetPersistedPassword("alice"), Ok);
  EXPECT_TRUE(store->entries.isEmpty());
}

TEST_F(CredentialsTest, AccountIsRemovedAlsoWhenItsPasswordCannotBe) {
  ASSERT_EQ(container->setPersistedPassword("alice", kPassword, 0), Ok);
  store->failRemove = EIO;
  LogCapture capture;
  // The opposite choice to forgetPersistedPassword, which gives up on the same store error:
  // removal of the account goes ahead and the leftover password is reported in the log.
  EXPECT_EQ(container->removeAccount("alice"), Ok);
  EXPECT_FALSE(names().contains("alice"));
  // Two lines in this order: the store's failure with its code, then the account that it concerns.
  EXPECT_EQ(
      capture.lines(log::Level::Error),
      (QStringList{
          QStringLiteral("Could not delete persisted password through WINAPI. WINAPI error: %1")
              .arg(EIO),
          "The persisted password of the removed account \"alice\" could not be removed "
          "from the credential store"}));
}

TEST_F(CredentialsTest, RemovingAnAccountWithoutPasswordLeavesTheStoreAlone) {
  ASSERT_EQ(container->removeAccount("alice"), Ok);
  // The record says that nothing is persisted, and that is enough to skip the store altogether.
  EXPECT_EQ(store->calls, 0);
}

struct TokenCase {
  const char* name;
  const char* text;
  ReturnCode code;
  // Only the beginning is compared, because the line for invalid JSON continues after the opening
  // quote.
  const char* errorStart;
};

void PrintTo(const TokenCase& token, std::ostream* out) { *out << token.name; }

class TokenData : public CredentialsTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(TokenData, IsRefused) {
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->storeTokenData("alice", GetParam().text), GetParam().code);
  EXPECT_EQ(fileBytes(), before);
  const QStringList errors = capture.lines(log::Level::Error);
  // An assertion rather than an expectation, since front() on an empty list is undefined.
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.front().startsWith(GetParam().errorStart)) << errors.front().toStdString();
}

// Text that is not a JSON object gives GeneralError; an object with missing or wrong members gives
// AccountStorageCorrupted. The token type is compared with its case, so "bearer" is refused
// although "Bearer" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenData,
    ::testing::Values(TokenCase{"NotJson", "{oops", GeneralError, "Invalid token data. \""},
                      TokenCase{"NotAnObject", "[1]", GeneralError,
                                "Token data is not a Json object"},
                      TokenCase{"NoAccessToken", R"({"token_type":"Bearer"})",
                                AccountStorageCorrupted, "Invalid token data content"},
                      TokenCase{"LowerCaseBearer", R"({"access_token":"t","token_type":"bearer"})",
                                AccountStorageCorrupted, "Invalid token data content"},
                      TokenCase{"NoTokenType", R"({"access_token":"t"})", AccountStorageCorrupted,
                                "Invalid token data content"}),
    [](const ::testing::TestParamInfo<TokenCase>& param) { return std::string(param.param.name); });

TEST_F(CredentialsTest, TokenIsStoredAsItsCheckedMembersAndRead) {
  EXPECT_EQ(container->accessToken("alice"), "");
  // The additional "expires_in" is valid input, but only the two checked members reach the record.
  const QJsonObject token{
      {"access_token", "tok-123"}, {"token_type", "Bearer"}, {"expires_in", 3600}};
  LogCapture capture;
  ASSERT_EQ(container->storeTokenData("alice", QJsonDocument(token).toJson()), Ok);
  EXPECT_EQ(record("alice").value("auth"),
            QJsonObject({{"access_token", "tok-123"}, {"token_type", "Bearer"}}));
  EXPECT_EQ(container->accessToken("alice"), "tok-123");
  EXPECT_FALSE(capture.anyContains("tok-123"));
  // An unknown user gives GeneralError here, not the UserNotFound that the password calls return.
  EXPECT_EQ(container->storeTokenData("bob", QJsonDocument(token).toJson()), GeneralError);
}

TEST_F(CredentialsTest, AccessTokenThatIsNotAStringFails) {
  QJsonObject alice = record("alice");
  // updateAccount takes the number without complaint, so the type has to be checked when the token
  // is read.
  alice.insert("auth", QJsonObject{{"access_token", 42}, {"token_type", "Bearer"}});
  ASSERT_EQ(container->updateAccount(alice), Ok);
  EXPECT_EQ(container->accessToken("alice"), kError);
}

// A shell without a session bus: the Secret Service cannot be asked.
class HeadlessTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ASSERT_EQ(container->addAccount("alice"), Ok);
  }
  // Does the same as setPasswordProperties in CredentialsTest. This fixture derives from
  // ContainerTest directly, because the in-memory store would hide the choice between the real
  // ones.
  void persistedAs(const QJsonObject& properties) {
    QJsonObject alice = record("alice");
    alice.insert("pw_properties", properties);
    ASSERT_EQ(container->updateAccount(alice), Ok);
  }
  // Must stay above xdg, whose initialiser reads its path; members are initialised in the order of
  // their declaration.
  QTemporaryDir runtime;
  // Unset, so that a choice made in the environment running the tests does not replace the
  // container's own.
  test::ScopedVariable choice{"ZARN_CREDENTIAL_STORE", nullptr};
  test::ScopedVariable bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
  // Unsetting the bus address is not enough, since a session bus is commonly also looked for as a
  // socket in this directory. A new, empty directory has none.
  test::ScopedVariable xdg{"XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData()};
};

// Forgetting must not report success while the password stays in the
// keyring of a desktop session.
TEST_F(HeadlessTest, PasswordOfTheSecretServiceIsNeitherReadNorForgottenHere) {
  // The record names its store, so the file store is no substitute: the password cannot be there.
  persistedAs({{"is_persisted", true},
               {"type", "winapi"},
               {"value", "Dorvo_ZARN_alice"},
               {"store", "secret-service"}});
  const QByteArray before = fileBytes();
  LogCapture capture;
  EXPECT_EQ(container->persistedPassword("alice"), kError);
  EXPECT_EQ(container->forgetPersistedPassword("alice"), AccountError);
  EXPECT_EQ(fileBytes(), before) << "the record still says where the password is";
  EXPECT_TRUE(capture.anyContains("The password is kept in the Secret Service, and none answers"));
}

// Records written before they named their store: the password may be in a
// Secret Service this shell cannot ask.
TEST_F(HeadlessTest, OldRecordNotInTheFileStoreIsNotForgottenBlindly) {
  // There is no "store" member here, which leaves open where the password was put.
  persistedAs({{"is_persisted", true}, {"type", "winapi"}, {"value", "Dorvo_ZARN_alice"}});
  const QByteArray before = fileBytes();
  LogCapture capture;
  // Not finding it in the file store proves nothing while the Secret Service cannot be asked, so
  // the call fails and the record stays.
  EXPECT_EQ(container->forgetPersistedPassword("alice"), AccountError);
  EXPECT_EQ(fileBytes(), before);
  EXPECT_TRUE(capture.anyContains("it may be kept in a Secret Service that does not answer"));
}

TEST_F(HeadlessTest, OldRecordIsFoundAndForgottenInTheFileStore) {
  // Uses the folder of the container's home, so that both work on the same stored entries.
  FileSecretStore files(home.zarnFolder());
  // Puts the secret there directly, in the form the container uses, with the zero byte at the end.
  // A result of 0 means success.
  ASSERT_EQ(files.write("Dorvo_ZARN_alice", "alice", "An ZARN Client", kPassword.toUtf8() + '\0'),
            0);
  persistedAs({{"is_persisted", true}, {"type", "winapi"}, {"value", "Dorvo_ZARN_alice"}});
  // Without a "store" member the lookup still finds the entry in the file store and returns it
  // without the zero byte.
  EXPECT_EQ(container->persistedPassword("alice"), kPassword);
  LogCapture capture;
  EXPECT_EQ(container->forgetPersistedPassword("alice"), Ok);
  EXPECT_TRUE(capture.contains("Removed the persisted password from the file credential store"));
  QByteArray secret;
  // Asks the store itself, because a cleared record alone would not show that the secret is gone.
  EXPECT_EQ(files.read("Dorvo_ZARN_alice", secret), kSecretNotFound);
}

// Without a session bus the file store serves, end to end.
TEST_F(ContainerTest, HeadlessAgentPersistsInTheFileStore) {
  // Declared before the guards, since the last of them uses its path. This test uses the plain
  // fixture and therefore arranges the environment itself.
  QTemporaryDir runtime;
  test::ScopedVariable choice("ZARN_CREDENTIAL_STORE", nullptr);
  test::ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  test::ScopedVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
  ASSERT_EQ(container->addAccount("agent"), Ok);
  LogCapture capture;
  ASSERT_EQ(container->setPersistedPassword("agent", kPassword, 0), Ok);
  // The store is recorded with the password, so later calls know where to look and need not guess
  // as with older records.
  EXPECT_EQ(record("agent").value("pw_properties").toObject().value("store"), "file");
  EXPECT_EQ(container->persistedPassword("agent"), kPassword);
  ASSERT_EQ(container->forgetPersistedPassword("agent"), Ok);
  EXPECT_EQ(container->persistedPassword("agent"), "");
  EXPECT_TRUE(capture.anyContains("No Secret Service answers on the session bus"));
  // Checked after forgetting: ".secrets" itself remains even when the password it held has been
  // removed.
  EXPECT_TRUE(QFileInfo::exists(home.zarnFolder() + "/.secrets"));
  // The captured lines cover persisting, reading and forgetting, and none may contain the password
  // in clear.
  for (const QString& line : capture.lines()) {
    EXPECT_FALSE(line.contains(kPassword));
  }
}

}  // namespace
}  // namespace zarn
