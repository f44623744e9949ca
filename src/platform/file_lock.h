// A lock file next to the data it guards, held for a whole read-modify-write
// so that processes (and threads: each change has a lock object of its own)
// changing the same file one after another lose nothing.
#pragma once

#include <QLockFile>
#include <QString>
#include <functional>

namespace zarn {

// A lock file older than this is taken as left behind, also when its holder
// ran on another machine (a home folder shared between hosts or
// containers). A change holds the lock for milliseconds.
inline constexpr int kStaleLockMs = 30000;

class FileLock {
 public:
  explicit FileLock(const QString& lockPath);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits a bounded time. 0, or ETIMEDOUT (held by a live process), EACCES
  // or EIO. Breaking a stale lock writes a warning line. Released by
  // unlock() or the destructor.
  int lock();
  void unlock();
  const QString& path() const { return path_; }

  // Tests only: the wait of lock() in milliseconds; a negative value
  // restores the default.
  static void setWaitForTesting(int milliseconds);
  // Tests only: called on the waiting thread each time lock() finds the lock
  // held and is about to wait for it; an empty function removes it.
  static void setWaitObserverForTesting(std::function<void(const QString& path)> observer);

 private:
  QString path_;
  QLockFile file_;
};

}  // namespace zarn
