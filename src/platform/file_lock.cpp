#include "platform/file_lock.h"

#include <atomic>
#include <cerrno>

namespace zarn {

namespace {

constexpr int kDefaultWaitMs = 10000;
std::atomic<int> g_waitMs{kDefaultWaitMs};

}  // namespace

FileLock::FileLock(const QString& lockPath) : path_(lockPath), file_(lockPath) {
  // Age alone never breaks a lock: a holder may legitimately wait on the
  // credential store for a while. A lock left by a dead process is still
  // recognised by its process id.
  file_.setStaleLockTime(0);
}

int FileLock::lock() {
  if (file_.tryLock(g_waitMs.load())) {
    return 0;
  }
  switch (file_.error()) {
    case QLockFile::LockFailedError:
      return ETIMEDOUT;
    case QLockFile::PermissionError:
      return EACCES;
    default:
      return EIO;
  }
}

void FileLock::unlock() { file_.unlock(); }

void FileLock::setWaitForTesting(int milliseconds) {
  g_waitMs.store(milliseconds < 0 ? kDefaultWaitMs : milliseconds);
}

}  // namespace zarn
