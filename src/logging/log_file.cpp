#include "logging/log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "logging/local_time.h"

namespace zarn::log {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr char kLockName[] = ".zarnlib-rotation.lock";
// A lock held longer than this belongs to someone who does not let go (the
// folder may be shared with other users): the file is then written without
// it, and rotated as well as it goes without it.
constexpr auto kLockWait = std::chrono::seconds(2);

int openNoEintr(const std::string& path, int flags, mode_t mode) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `path` for appending: never through a symbolic link, never blocking
// on a FIFO, and only the effective user's own regular file, made
// owner-only. -1 with the reason in *refusal otherwise; *opened tells the
// file opened.
int openOwnLog(const std::string& path, std::string* refusal, struct stat* opened) {
  const int fd = openNoEintr(
      path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kOwnerOnly);
  if (fd < 0) {
    const int error = errno;
    *refusal = error == ELOOP   ? "it is a symbolic link"
               : error == ENXIO ? "it is not a regular file"
                                : std::strerror(error);
    return -1;
  }
  struct stat& info = *opened;
  if (::fstat(fd, &info) != 0) {
    *refusal = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    *refusal = "it is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    *refusal = "it belongs to another user";
  } else if ((info.st_mode & 07777) != kOwnerOnly && ::fchmod(fd, kOwnerOnly) != 0) {
    *refusal = std::string("it cannot be made private: ") + std::strerror(errno);
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The effective user's own regular file, or nothing (a link, another
// user's file, a FIFO): rotation moves only files of ours.
enum class Slot { Missing, Ours, Foreign };

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Slot slotOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Slot::Missing : Slot::Foreign;
  }
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() ? Slot::Ours : Slot::Foreign;
}

}  // namespace

std::shared_ptr<LogFile> LogFile::open(const QString& path, std::size_t maxBytes,
                                       std::size_t maxOldFiles, std::string* refusal) {
  std::string native = QFile::encodeName(path).toStdString();
  std::string reason;
  struct stat opened {};
  const int fd = openOwnLog(native, &reason, &opened);
  if (fd < 0) {
    if (refusal != nullptr) {
      *refusal = reason;
    }
    return nullptr;
  }
  return std::shared_ptr<LogFile>(
      new LogFile(std::move(native), fd, opened, maxBytes, maxOldFiles));
}

LogFile::LogFile(std::string path, int fd, const struct stat& opened, std::size_t maxBytes,
                 std::size_t maxOldFiles)
    : path_(std::move(path)),
      fd_(fd),
      device_(opened.st_dev),
      inode_(opened.st_ino),
      maxBytes_(maxBytes),
      maxOldFiles_(maxOldFiles) {}

bool LogFile::stillCurrent() {
  std::lock_guard<ForkSafeMutex> lock(mutex_);
  if (fd_ < 0) {
    return false;
  }
  // A host may close descriptors it did not open (a daemon closing all of
  // them) and get the number again for a file of its own: a descriptor that
  // no longer holds the file opened is not written to, nor closed.
  struct stat open {};
  if (::fstat(fd_, &open) != 0 || open.st_dev != device_ || open.st_ino != inode_) {
    fd_ = -1;
    return false;
  }
  if (lockFd_ >= 0 && lockOwner_ == ::getpid()) {
    struct stat lockOpen {};
    struct stat lockNamed {};
    if (::fstat(lockFd_, &lockOpen) != 0 || lockOpen.st_dev != lockDevice_ ||
        lockOpen.st_ino != lockInode_) {
      lockFd_ = -1;  // not ours any more: neither locked nor closed
    } else if (::lstat(lockPath().c_str(), &lockNamed) != 0 || !sameFile(lockNamed, lockOpen)) {
      // A lock file removed or replaced: the others lock the one named now.
      ::close(lockFd_);
      lockFd_ = -1;
    }
  }
  lockUnusable_ = false;
  struct stat named {};
  if (::lstat(path_.c_str(), &named) != 0 || !sameFile(named, open)) {
    return false;  // removed, rotated or replaced: the name is opened anew
  }
  // The rules of opening, kept for a file that stays open between calls.
  if (open.st_uid != ::geteuid()) {
    return false;
  }
  if ((open.st_mode & 07777) != kOwnerOnly && ::fchmod(fd_, kOwnerOnly) != 0) {
    return false;
  }
  return true;
}

std::string LogFile::lockPath() const { return folderOf(path_) + "/" + kLockName; }

LogFile::~LogFile() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
  }
}

std::string LogFile::rotatedName(std::size_t index) const {
  if (index == 0) {
    return path_;
  }
  const std::size_t slash = path_.rfind('/');
  const std::size_t dot = path_.rfind('.');
  const std::string number = "." + std::to_string(index);
  // A dot that starts or ends the name, or is in a folder, starts no
  // extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == path_.size() ||
      (slash != std::string::npos && dot <= slash + 1)) {
    return path_ + number;
  }
  return path_.substr(0, dot) + number + path_.substr(dot);
}

bool LogFile::lockFolder() {
  if (lockUnusable_) {
    return false;
  }
  // A lock is its open file's: a forked child shares its parent's, and
  // would hold it whenever the parent does. It opens one of its own.
  if (lockFd_ >= 0 && lockOwner_ != ::getpid()) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
  if (lockFd_ < 0) {
    // Read-only is enough for flock(), also on a lock file that another
    // user of a shared folder made.
    lockFd_ = openNoEintr(lockPath(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                          kOwnerOnly);
    struct stat info {};
    if (lockFd_ >= 0 && (::fstat(lockFd_, &info) != 0 || !S_ISREG(info.st_mode))) {
      ::close(lockFd_);
      lockFd_ = -1;
    }
    if (lockFd_ < 0) {
      lockUnusable_ = true;
      return false;
    }
    lockOwner_ = ::getpid();
    lockDevice_ = info.st_dev;
    lockInode_ = info.st_ino;
  }
  // A block is written under the lock in microseconds: waiters come back
  // soon, and give up after a bounded time.
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  long pauseMicros = 20;
  while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      lockUnusable_ = true;
      return false;
    }
    const timespec pause{0, pauseMicros * 1000};
    ::nanosleep(&pause, nullptr);
    pauseMicros = std::min(pauseMicros * 2, 5000L);
  }
  return true;
}

void LogFile::unlockFolder() { ::flock(lockFd_, LOCK_UN); }

bool LogFile::nameIsOpenFile(struct stat* open) const {
  struct stat named {};
  return ::lstat(path_.c_str(), &named) == 0 && ::fstat(fd_, open) == 0 && sameFile(named, *open);
}

void LogFile::reopen() {
  std::string refusal;
  struct stat opened {};
  const int fd = openOwnLog(path_, &refusal, &opened);
  ::close(fd_);
  // Something other than our file under the name: no more lines to it.
  fd_ = fd;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
}

void LogFile::rotate() {
  // Only files of ours move; the first slot held by something else (a link,
  // another user's file) ends the row of old files kept.
  std::size_t kept = 0;
  while (kept < maxOldFiles_ && slotOf(rotatedName(kept + 1)) != Slot::Foreign) {
    ++kept;
  }
  if (kept == 0) {
    return;  // no room for an old file: the file grows rather than loses lines
  }
  for (std::size_t i = kept; i > 0; --i) {
    const std::string source = rotatedName(i - 1);
    if (i > 1 && slotOf(source) != Slot::Ours) {
      continue;
    }
    // rename() replaces an old file of ours in one step; the oldest goes.
    if (::rename(source.c_str(), rotatedName(i).c_str()) != 0 && i == 1) {
      return;  // the file stays where it is and is written on, never emptied
    }
  }
  reopen();
}

void LogFile::makeRoom(std::size_t incoming) {
  // Another process rotated: its new file is the one to write to.
  struct stat info {};
  if (!nameIsOpenFile(&info)) {
    reopen();
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
      return;
    }
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size > 0 && size + incoming > maxBytes_) {
    rotate();
  }
}

void LogFile::appendStamp(std::string& line) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::time_t second = static_cast<std::time_t>(millis / 1000);
  if (second != stampSecond_) {
    std::tm local{};
    if (!localTimeOf(second, &local) ||
        std::strftime(stamp_, sizeof stamp_, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
      stamp_[0] = '\0';
    }
    stampSecond_ = second;
  }
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d ", static_cast<int>(millis % 1000));
  line += stamp_;
  line += fraction;
}

void LogFile::appendLine(std::string* block, const char* level, const char* text,
                         std::size_t length) {
  std::lock_guard<ForkSafeMutex> lock(mutex_);
  block->reserve(block->size() + 32 + length);
  appendStamp(*block);
  *block += level;
  for (std::size_t n = std::strlen(level); n < 5; ++n) {
    *block += ' ';
  }
  *block += ' ';
  block->append(text, length);
  *block += '\n';
}

void LogFile::writeBlock(const std::string& block) {
  if (block.empty()) {
    return;
  }
  std::lock_guard<ForkSafeMutex> lock(mutex_);
  if (fd_ < 0) {
    return;
  }
  const bool locked = lockFolder();
  makeRoom(block.size());
  if (fd_ >= 0) {
    writeAll(fd_, block.data(), block.size());
  }
  if (locked) {
    unlockFolder();
  }
}

void LogFile::writeLine(const char* level, const char* text, std::size_t length) {
  std::string line;
  appendLine(&line, level, text, length);
  writeBlock(line);
}

}  // namespace zarn::log
