#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "logging/fork_safe_mutex.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr int kDefaultWaitMs = 10000;
// The pause between attempts grows from the first to the last value: a
// change is over in milliseconds, so waiters come back soon.
constexpr int kFirstPauseMs = 2;
constexpr int kLongestPauseMs = 100;
// What a holder writes is three short lines; anything longer is no holder.
constexpr int kMaxHolderBytes = 4096;

std::atomic<int> g_waitMs{kDefaultWaitMs};
ForkSafeMutex g_observerMutex;
std::function<void(const QString&)> g_waitObserver;

void notifyWaiting(const QString& path) {
  std::function<void(const QString&)> observer;
  {
    std::lock_guard<ForkSafeMutex> lock(g_observerMutex);
    observer = g_waitObserver;
  }
  if (observer) {
    observer(path);
  }
}

// Who the lock file names as its holder, and how long ago it was written.
struct Holder {
  bool present = false;
  qint64 pid = 0;
  QString host;
  qint64 ageMs = 0;
};

Holder holderIn(int fd) {
  Holder holder;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size <= 0 || info.st_size > kMaxHolderBytes) {
    return holder;
  }
  QByteArray bytes(static_cast<int>(info.st_size), '\0');
  const ssize_t n = ::pread(fd, bytes.data(), static_cast<size_t>(bytes.size()), 0);
  if (n <= 0) {
    return holder;
  }
  bytes.truncate(static_cast<int>(n));
  const QList<QByteArray> lines = bytes.split('\n');
  if (lines.size() < 3) {
    return holder;
  }
  bool number = false;
  holder.pid = lines[0].toLongLong(&number);
  holder.host = QString::fromUtf8(lines[2]);
  holder.present = number && !holder.host.isEmpty();
  const qint64 written = qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
  holder.ageMs = std::abs(QDateTime::currentMSecsSinceEpoch() - written);
  return holder;
}

int writeHolder(int fd) {
  const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) + "\nzarn\n" +
                          QSysInfo::machineHostName().toUtf8() + "\n";
  if (::ftruncate(fd, 0) != 0) {
    return errno;
  }
  const ssize_t n = ::pwrite(fd, text.constData(), static_cast<size_t>(text.size()), 0);
  return n == text.size() ? 0 : (n < 0 ? errno : EIO);
}

}  // namespace

FileLock::FileLock(const QString& lockPath) : path_(lockPath) {}

FileLock::~FileLock() { unlock(); }

int FileLock::tryLock() {
  const QByteArray name = QFile::encodeName(path_);
  for (;;) {
    // Never through a link, never blocking on a FIFO; only a regular file
    // of ours is a lock file.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
      return errno == EINTR ? EWOULDBLOCK : errno;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
      ::close(fd);
      return EACCES;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      return error == EINTR ? EWOULDBLOCK : error;
    }
    // The holder before removed the file as it let go: the lock of a file
    // that no longer has this name guards nothing. The name's own file is
    // tried at once.
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0 || named.st_dev != opened.st_dev ||
        named.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    // No process of this host holds it. A holder on another host may still
    // be named, where the file system keeps each host's locks to itself.
    const Holder seen = holderIn(fd);
    if (seen.present && seen.host != QSysInfo::machineHostName()) {
      if (seen.ageMs <= kStaleLockMs) {
        ::close(fd);
        return EWOULDBLOCK;
      }
      ZLOG_WARN() << "Removed the stale lock file" << path_ << "written" << seen.ageMs / 1000
                  << "seconds ago by process" << seen.pid << "on host" << seen.host;
    }
    const int error = writeHolder(fd);
    if (error != 0) {
      ::close(fd);
      return error;
    }
    fd_ = fd;
    return 0;
  }
}

int FileLock::lock() {
  if (fd_ >= 0) {
    return 0;
  }
  QDeadlineTimer deadline(std::max(g_waitMs.load(), 0));
  int pause = kFirstPauseMs;
  for (;;) {
    const int error = tryLock();
    if (error == 0) {
      return 0;
    }
    if (error != EWOULDBLOCK) {
      return error == EACCES || error == EPERM || error == ELOOP ? EACCES : EIO;
    }
    const qint64 remaining = deadline.remainingTime();
    if (remaining == 0) {
      return ETIMEDOUT;
    }
    notifyWaiting(path_);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(pause, remaining)));
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

void FileLock::unlock() {
  if (fd_ < 0) {
    return;
  }
  // Removed while still held: whoever opens the name next makes a new
  // file, and whoever waits on this one finds it gone and tries that.
  ::unlink(QFile::encodeName(path_).constData());
  ::close(fd_);
  fd_ = -1;
}

void FileLock::setWaitForTesting(int milliseconds) {
  g_waitMs.store(milliseconds < 0 ? kDefaultWaitMs : milliseconds);
}

void FileLock::setWaitObserverForTesting(std::function<void(const QString&)> observer) {
  std::lock_guard<ForkSafeMutex> lock(g_observerMutex);
  g_waitObserver = std::move(observer);
}

}  // namespace zarn
