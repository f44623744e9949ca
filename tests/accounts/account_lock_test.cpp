// Lock files left behind: by a process on another machine sharing the home
// folder, and by a live holder that has held the lock for long.
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <cerrno>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "container_fixture.h"
#include "fake_platform.h"
#include "helper_process.h"
#include "log_capture.h"
#include "platform/aes_gcm_protection.h"
#include "platform/file_lock.h"
#include "platform/secret_store.h"

namespace zarn {
namespace {

using test::ContainerTest;
using test::LogCapture;

// Sets the modification time of `path` to `seconds` ago.
bool makeOlder(const QString& path, int seconds) {
  struct timeval now {};
  gettimeofday(&now, nullptr);
  now.tv_sec -= seconds;
  const struct timeval times[2] = {now, now};
  return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// The lock file that a process on the host "build-agent-7" left `ageSeconds`
// ago, in the layout QLockFile writes: pid, application, host name, machine
// id, boot id.
void plantForeignLock(const QString& path, int ageSeconds) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("4242\nzarn\nbuild-agent-7\n0123456789abcdef0123456789abcdef\nboot-of-agent-7\n");
  file.close();
  ASSERT_TRUE(makeOlder(path, ageSeconds));
}

class AccountLock : public ContainerTest {
 protected:
  QString lockPath() const { return path() + ".lock"; }
};

TEST_F(AccountLock, StaleLockOfAnotherHostIsBrokenWithAWarning) {
  plantForeignLock(lockPath(), kStaleLockMs / 1000 + 60);
  test::LockWait noWait(0);
  LogCapture capture;
  EXPECT_EQ(container->addAccount("a"), Ok);
  const QStringList warnings = capture.lines(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.front().startsWith(
      QStringLiteral("Removed the stale lock file \"%1\" written").arg(lockPath())))
      << warnings.front().toStdString();
  EXPECT_TRUE(warnings.front().endsWith("by process 4242 on host \"build-agent-7\""));
  EXPECT_FALSE(QFileInfo::exists(lockPath())) << "released after the change";
}

TEST_F(AccountLock, RecentLockOfAnotherHostIsRespected) {
  plantForeignLock(lockPath(), 5);
  QFile planted(lockPath());
  ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
  const QByteArray before = planted.readAll();
  const QByteArray stored = fileBytes();
  test::LockWait noWait(0);
  LogCapture capture;
  EXPECT_EQ(container->addAccount("a"), GeneralError);
  EXPECT_TRUE(
      capture.contains(QStringLiteral("Could not lock the local account storage \"%1\" error: %2")
                           .arg(lockPath())
                           .arg(ETIMEDOUT)));
  QFile after(lockPath());
  ASSERT_TRUE(after.open(QIODevice::ReadOnly));
  EXPECT_EQ(after.readAll(), before);
  EXPECT_EQ(fileBytes(), stored);
}

// However long a live process on this machine holds the lock (waiting on a
// keyring prompt, say), nobody takes it away.
TEST_F(AccountLock, LiveHolderKeepsAnOldLock) {
  const auto holder = test::startHelper(home, {"hold"});
  ASSERT_EQ(test::nextLine(*holder), "locked") << holder->readAllStandardError().toStdString();
  ASSERT_TRUE(makeOlder(lockPath(), kStaleLockMs / 1000 + 60));
  {
    test::LockWait noWait(0);
    LogCapture capture;
    EXPECT_EQ(container->addAccount("a"), GeneralError);
    EXPECT_TRUE(capture.lines(log::Level::Warn).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(lockPath()));
  }
  holder->write("release\n");
  ASSERT_EQ(test::nextLine(*holder), "released");
  EXPECT_EQ(container->addAccount("a"), Ok);
  holder->closeWriteChannel();
  test::finishHelper(*holder);
}

// A copy of a file of "~/.zarn" as a writer killed halfway leaves it.
void plantCopy(const QString& path, int ageSeconds) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("sealed bytes");
  file.close();
  ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  ASSERT_TRUE(makeOlder(path, ageSeconds));
}

// Changers killed at any moment of their changes (also between making the
// lock file and naming themselves in it, or halfway through writing a copy)
// leave nothing that holds up the next change: it takes the lock without
// waiting at all, and sweeps the copies left behind.
TEST_F(AccountLock, AChangeAfterKilledChangersSucceedsAtOnce) {
  std::mt19937 random(20270101);
  for (int round = 0; round < 25; ++round) {
    const auto churner =
        test::startHelper(home, {"churn-loud", QStringLiteral("k%1-").arg(round), "100000"});
    ASSERT_EQ(test::nextLine(*churner), "started") << churner->readAllStandardError().toStdString();
    // The kill lands anywhere in a change: some microseconds to a few
    // changes later.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ASSERT_EQ(::kill(static_cast<pid_t>(churner->processId()), SIGKILL), 0);
    ASSERT_TRUE(churner->waitForFinished(test::kHelperWaitMs));
  }
  const QString folder = QFileInfo(path()).path();
  plantCopy(path() + ".Ab12Cd", 0);             // the container's: stale at once
  plantCopy(folder + "/.secrets.Zz99Yy", 120);  // the store's, long left
  plantCopy(folder + "/user.key.Qq11Ww", 0);    // the key's, maybe being written now
  // And the lock file of a changer killed before it named itself in it.
  QFile empty(lockPath());
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();

  test::LockWait noWait(0);
  EXPECT_EQ(container->addAccount("after"), Ok);
  QStringList copies = QDir(folder).entryList({".creds.??????", ".secrets.??????"},
                                              QDir::Files | QDir::Hidden | QDir::System);
  EXPECT_TRUE(copies.isEmpty()) << copies.join(' ').toStdString();
  EXPECT_TRUE(QFileInfo::exists(folder + "/user.key.Qq11Ww")) << "a copy still being written";
  EXPECT_FALSE(QFileInfo::exists(lockPath())) << "released after the change";
}

// Looks, at every read and write of the container and of the credential
// store, whether this process holds the lock, and the same lock file all
// through one change (not released and taken again in between).
class LockWitness {
 public:
  explicit LockWitness(QString lockPath) : lockPath_(std::move(lockPath)) {}
  void start() {
    problems_.clear();
    first_ = {};
    active_ = true;
  }
  QStringList stop() {
    active_ = false;
    return problems_;
  }
  void look(const char* what) {
    if (!active_) {
      return;
    }
    struct stat info {};
    qint64 pid = 0;
    if (::lstat(QFile::encodeName(lockPath_).constData(), &info) != 0 ||
        !QLockFile(lockPath_).getLockInfo(&pid, nullptr, nullptr) || pid != ::getpid()) {
      problems_ << QStringLiteral("%1 without the lock").arg(what);
      return;
    }
    const Identity seen{info.st_ino, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
    if (first_.inode == 0) {
      first_ = seen;
    } else if (!(seen == first_)) {
      problems_ << QStringLiteral("%1 under a lock taken again").arg(what);
    }
  }

 private:
  struct Identity {
    ino_t inode = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Identity& other) const {
      return inode == other.inode && seconds == other.seconds && nanoseconds == other.nanoseconds;
    }
  };
  QString lockPath_;
  bool active_ = false;
  Identity first_;
  QStringList problems_;
};

class WitnessedProtection : public DataProtection {
 public:
  explicit WitnessedProtection(LockWitness& witness) : witness_(witness) {}
  int protect(const QByteArray& plain, QByteArray& out) override {
    witness_.look("protect");
    return real_.protect(plain, out);
  }
  int unprotect(const QByteArray& in, QByteArray& out) override {
    witness_.look("unprotect");
    return real_.unprotect(in, out);
  }

 private:
  LockWitness& witness_;
  AesGcmProtection real_;
};

class WitnessedStore : public test::MemorySecretStore {
 public:
  explicit WitnessedStore(LockWitness& witness) : witness_(witness) {}
  int write(const QString& target, const QString& userName, const QString& comment,
            const QByteArray& secret) override {
    witness_.look("store write");
    return MemorySecretStore::write(target, userName, comment, secret);
  }
  int read(const QString& target, QByteArray& secret) override {
    witness_.look("store read");
    return MemorySecretStore::read(target, secret);
  }
  int remove(const QString& target) override {
    witness_.look("store remove");
    return MemorySecretStore::remove(target);
  }

 private:
  LockWitness& witness_;
};

struct Change {
  const char* name;
  ReturnCode (*run)(AccountContainer& container);
};

// Each change holds one lock from its first read to its last write, the
// credential store included: a lock let go when an inner step ends would
// let another process's change slip in between.
TEST_F(AccountLock, EveryChangeHoldsOneLockFromFirstReadToLastWrite) {
  LockWitness witness(lockPath());
  WitnessedProtection protection(witness);
  test::ScopedProtection scopedProtection(&protection);
  auto store = std::make_shared<WitnessedStore>(witness);
  setSecretStoreOverride(store);
  ASSERT_EQ(container->addAccount("alice"), Ok);
  ASSERT_EQ(container->addAccount("bob"), Ok);
  ASSERT_EQ(container->setDefaultAccount("bob"), Ok);
  ASSERT_EQ(container->setPersistedPassword("alice", "pw", 0), Ok);

  const Change changes[] = {
      {"add", [](AccountContainer& c) { return c.addAccount("carol"); }},
      {"set default", [](AccountContainer& c) { return c.setDefaultAccount("alice"); }},
      {"persist", [](AccountContainer& c) { return c.setPersistedPassword("bob", "pw", 0); }},
      {"store token",
       [](AccountContainer& c) {
         return c.storeTokenData("bob", R"({"access_token":"t","token_type":"Bearer"})");
       }},
      {"forget", [](AccountContainer& c) { return c.forgetPersistedPassword("bob"); }},
      {"remove with a password", [](AccountContainer& c) { return c.removeAccount("alice"); }},
      {"update",
       [](AccountContainer& c) {
         return c.updateAccount(QJsonObject{{"username", "dave"}, {"default", false}});
       }},
  };
  for (const Change& change : changes) {
    witness.start();
    EXPECT_EQ(change.run(*container), Ok) << change.name;
    EXPECT_EQ(witness.stop(), QStringList()) << change.name;
  }
  EXPECT_GT(store->calls, 0);
  setSecretStoreOverride(nullptr);
}

}  // namespace
}  // namespace zarn
