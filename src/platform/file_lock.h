// A lock file next to the data it guards, held for a whole read-modify-write
// so that processes changing the same file one after another lose nothing.
#pragma once

#include <QLockFile>
#include <QString>

namespace zarn {

class FileLock {
 public:
  explicit FileLock(const QString& lockPath);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Waits a bounded time. 0, or ETIMEDOUT (held by a live process), EACCES
  // or EIO. Released by unlock() or the destructor.
  int lock();
  void unlock();
  const QString& path() const { return path_; }

  // Tests only: the wait of lock() in milliseconds; a negative value
  // restores the default.
  static void setWaitForTesting(int milliseconds);

 private:
  QString path_;
  QLockFile file_;
};

}  // namespace zarn
