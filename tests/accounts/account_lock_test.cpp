// Lock files left behind: by a process on another machine sharing the home
// folder, and by a live holder that has held the lock for long.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <cerrno>
#include <memory>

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

}  // namespace
}  // namespace zarn
