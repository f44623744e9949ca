// A lock file next to the data it guards, held for a whole read-modify-write
// so that processes (and threads: each change has a lock object of its own)
// changing the same file one after another lose nothing.
//
// The lock is the kernel's (flock on the lock file): it ends with its
// holder, however that ends, so a holder killed at any moment leaves nothing
// that blocks the next change. The file also names its holder (process id,
// "zarn", host name, one per line, as Qt's QLockFile writes them, which
// older versions of the library used) for holders on other hosts that share
// the folder, where a file system may keep flock locks to each host: such a
// holder's lock counts until it is older than kStaleLockMs. The holder
// removes the file as it lets go.
#pragma once

#include <QString>
#include <functional>

namespace zarn {

// A lock file of another host older than this is taken as left behind. A
// change holds the lock for milliseconds.
inline constexpr int kStaleLockMs = 30000;

class FileLock {
 public:
  explicit FileLock(const QString& lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits a bounded time. 0, or ETIMEDOUT (held by a live process, or
  // recently by another host), EACCES or EIO. Breaking another host's stale
  // lock writes a warning line. Released by unlock() or the destructor.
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
  // One attempt: 0 when taken, EWOULDBLOCK when held, another errno else.
  int tryLock();

  QString path_;
  int fd_ = -1;
};

}  // namespace zarn
