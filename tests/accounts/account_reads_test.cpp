// How often the container file is read and decrypted: once per change, and
// otherwise only when the file has changed since the process last read or
// wrote it; and look-ups among many accounts.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <atomic>

#include "container_fixture.h"
#include "core/constants.h"
#include "fake_platform.h"
#include "platform/aes_gcm_protection.h"

namespace zarn {
namespace {

using test::ContainerTest;

// The real protection, counting how often the file is decrypted.
class CountingProtection : public DataProtection {
 public:
  int protect(const QByteArray& plain, QByteArray& out) override {
    return real_.protect(plain, out);
  }
  int unprotect(const QByteArray& in, QByteArray& out) override {
    ++unprotects;
    return real_.unprotect(in, out);
  }
  std::atomic<int> unprotects{0};

 private:
  AesGcmProtection real_;
};

const char kToken[] = R"({"access_token":"fresh","token_type":"Bearer"})";

class AccountReads : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ASSERT_EQ(container->addAccount("alice"), Ok);
    ASSERT_EQ(container->setDefaultAccount("alice"), Ok);
    ASSERT_EQ(container->storeTokenData("alice", R"({"access_token":"a1","token_type":"Bearer"})"),
              Ok);
    counting.unprotects = 0;
  }

  // What a signing call asks of the store: its account, then a token for
  // each of its two requests.
  static void readLikeASignCall(AccountContainer& accounts) {
    EXPECT_EQ(accounts.defaultAccountName(), "alice");
    EXPECT_EQ(accounts.accessToken("alice"), "a1");
    EXPECT_EQ(accounts.accessToken("alice"), "a1");
  }

  CountingProtection counting;
  test::ScopedProtection scoped{&counting};
};

// Another writer's file: the same bytes, written anew (a new modification
// time), as another process would have put them there.
void rewriteFromOutside(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST_F(AccountReads, AnUnchangedFileIsDecryptedOncePerProcess) {
  // The process wrote the file last (SetUp): what it wrote is what it holds.
  AccountContainer call(AccountContainer::Reads::OncePerCall);
  readLikeASignCall(call);
  EXPECT_EQ(counting.unprotects, 0);

  rewriteFromOutside(path(), fileBytes());
  AccountContainer next(AccountContainer::Reads::OncePerCall);
  readLikeASignCall(next);
  EXPECT_EQ(counting.unprotects, 1);
  AccountContainer later(AccountContainer::Reads::OncePerCall);
  readLikeASignCall(later);
  EXPECT_EQ(counting.unprotects, 1);
}

TEST_F(AccountReads, WithoutACallEveryOperationLooksAtTheFile) {
  AccountContainer accounts;
  readLikeASignCall(accounts);
  EXPECT_EQ(counting.unprotects, 0);
  rewriteFromOutside(path(), fileBytes());
  readLikeASignCall(accounts);
  EXPECT_EQ(counting.unprotects, 1);
}

// Thousands of accounts: each is found by name, the first of a name wins,
// and an element without a name before it makes the container corrupted,
// as a walk in order finds them.
TEST_F(AccountReads, ManyAccountsAreFoundAsAWalkInOrderFindsThem) {
  QJsonArray accounts;
  for (int i = 0; i < 5000; ++i)
    accounts.append(QJsonObject{{"username", QStringLiteral("user%1").arg(i)}, {"default", false}});
  accounts.append(QJsonObject{{"username", "user7"}, {"default", true}, {"auth", "second"}});
  writeAccounts(accounts);
  AccountContainer all;
  EXPECT_EQ(all.findAccount("user4999").outcome, AccountLookup::Outcome::Found);
  EXPECT_FALSE(all.findAccount("user7").record.contains("auth"));
  EXPECT_EQ(all.findAccount("user5000").outcome, AccountLookup::Outcome::NotFound);
  EXPECT_EQ(all.defaultAccountName(), "user7");

  accounts.insert(3000, QJsonObject{{"default", true}});
  accounts.insert(4000, QJsonValue(7));
  writeAccounts(accounts);
  EXPECT_EQ(all.findAccount("user10").outcome, AccountLookup::Outcome::Found);
  EXPECT_EQ(all.findAccount("user3500").outcome, AccountLookup::Outcome::Corrupted);
  EXPECT_EQ(all.findAccount("nobody").outcome, AccountLookup::Outcome::Corrupted);
  // The nameless record is the first default; the element that is not an
  // object comes before user7's.
  EXPECT_EQ(all.defaultAccountName(), QLatin1String(kInternalErrorString));
}

TEST_F(AccountReads, AChangeDecryptsOnceUnderItsLock) {
  ASSERT_EQ(container->addAccount("bob"), Ok);
  counting.unprotects = 0;
  // Looks up both records and the default, then rewrites both: one read of
  // the file, and one opening of the sealed bytes before they replace it
  // (the write checks that what it writes reads back).
  ASSERT_EQ(container->setDefaultAccount("bob"), Ok);
  EXPECT_EQ(counting.unprotects, 2);
  EXPECT_EQ(record("bob").value("default"), true);
  EXPECT_EQ(record("alice").value("default"), false);
}

TEST_F(AccountReads, AChangeOfACallKeepsWhatAnotherWriterAddedMeanwhile) {
  AccountContainer call(AccountContainer::Reads::OncePerCall);
  readLikeASignCall(call);
  // Another process adds an account after the call read the file.
  AccountContainer other;
  ASSERT_EQ(other.addAccount("bob"), Ok);
  ASSERT_EQ(call.storeTokenData("alice", kToken), Ok);
  EXPECT_EQ(names(), (QStringList{"bob", "alice"}));
  EXPECT_EQ(record("alice").value("auth").toObject().value("access_token"), "fresh");
  // Later reads of the call see what it wrote, without reading again.
  counting.unprotects = 0;
  EXPECT_EQ(call.accessToken("alice"), "fresh");
  EXPECT_EQ(call.findAccount("bob").outcome, AccountLookup::Outcome::Found);
  EXPECT_EQ(counting.unprotects, 0);
}

TEST_F(AccountReads, OutsideACallAnotherWritersChangeIsSeenAtOnce) {
  AccountContainer accounts;
  EXPECT_EQ(accounts.findAccount("bob").outcome, AccountLookup::Outcome::NotFound);
  AccountContainer other;
  ASSERT_EQ(other.addAccount("bob"), Ok);
  EXPECT_EQ(accounts.findAccount("bob").outcome, AccountLookup::Outcome::Found);
}

TEST_F(AccountReads, AFailedReadIsNotKept) {
  AccountContainer call(AccountContainer::Reads::OncePerCall);
  const QByteArray good = fileBytes();
  writePlain("not json");
  EXPECT_EQ(call.accessToken("alice"), QLatin1String(kInternalErrorString));
  QFile file(path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(good), good.size());
  file.close();
  EXPECT_EQ(call.accessToken("alice"), "a1");
}

}  // namespace
}  // namespace zarn
