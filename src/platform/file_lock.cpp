#include "platform/file_lock.h"

#include <sys/stat.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/fork_safe_mutex.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr int kDefaultWaitMs = 10000;
// The pause between attempts grows from the first to the last value: a
// change is over in milliseconds, so waiters come back soon.
constexpr int kFirstPauseMs = 2;
constexpr int kLongestPauseMs = 100;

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

// Who held the lock file when it was last looked at, and how long ago it was
// written.
struct Holder {
  bool present = false;
  qint64 pid = 0;
  QString host;
  qint64 ageMs = 0;
};

Holder holderOf(const QLockFile& file, const QString& path) {
  Holder holder;
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return holder;
  }
  QString application;
  holder.present = file.getLockInfo(&holder.pid, &holder.host, &application);
  const qint64 written = qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
  holder.ageMs = std::abs(QDateTime::currentMSecsSinceEpoch() - written);
  return holder;
}

}  // namespace

FileLock::FileLock(const QString& lockPath) : path_(lockPath), file_(lockPath) {
  // QLockFile breaks a lock whose holder is gone from this machine at once,
  // and one older than the stale time wherever its holder ran, but only
  // when it can take the holder's flock: a live holder on this machine (or
  // on a file system that passes locks between hosts) keeps its lock
  // however long it waits, for example on a keyring prompt.
  file_.setStaleLockTime(kStaleLockMs);
}

int FileLock::lock() {
  QDeadlineTimer deadline(std::max(g_waitMs.load(), 0));
  int pause = kFirstPauseMs;
  for (;;) {
    // Looked at before each attempt: QLockFile removes a stale lock without
    // a word.
    const Holder seen = holderOf(file_, path_);
    if (file_.tryLock(0)) {
      if (seen.present && seen.ageMs > kStaleLockMs) {
        ZLOG_WARN() << "Removed the stale lock file" << path_ << "written" << seen.ageMs / 1000
                    << "seconds ago by process" << seen.pid << "on host" << seen.host;
      }
      return 0;
    }
    switch (file_.error()) {
      case QLockFile::LockFailedError:
        break;
      case QLockFile::PermissionError:
        return EACCES;
      default:
        return EIO;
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

void FileLock::unlock() { file_.unlock(); }

void FileLock::setWaitForTesting(int milliseconds) {
  g_waitMs.store(milliseconds < 0 ? kDefaultWaitMs : milliseconds);
}

void FileLock::setWaitObserverForTesting(std::function<void(const QString&)> observer) {
  std::lock_guard<ForkSafeMutex> lock(g_observerMutex);
  g_waitObserver = std::move(observer);
}

}  // namespace zarn
