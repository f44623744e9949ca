#include "logging/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zarn::log {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Never through a symbolic link: ZARN_LOG_DIR may name a folder that others
// can write to.
int openFile(const std::string& path, int extraFlags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | extraFlags,
                kOwnerOnly);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The size of an opened file, made owner-only on the way; -1 when it is no
// regular file.
off_t prepare(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  if ((info.st_mode & 07777) != kOwnerOnly) {
    ::fchmod(fd, kOwnerOnly);
  }
  return info.st_size;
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

}  // namespace

std::shared_ptr<LogFile> LogFile::open(const QString& path, std::size_t maxBytes,
                                       std::size_t maxOldFiles) {
  std::string native = QFile::encodeName(path).toStdString();
  const int fd = openFile(native, 0);
  if (fd < 0) {
    return nullptr;
  }
  const off_t size = prepare(fd);
  if (size < 0) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<LogFile>(new LogFile(std::move(native), fd, size, maxBytes, maxOldFiles));
}

LogFile::LogFile(std::string path, int fd, off_t size, std::size_t maxBytes,
                 std::size_t maxOldFiles)
    : path_(std::move(path)),
      fd_(fd),
      size_(static_cast<std::size_t>(size)),
      maxBytes_(maxBytes),
      maxOldFiles_(maxOldFiles) {}

LogFile::~LogFile() {
  if (fd_ >= 0) {
    ::close(fd_);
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

void LogFile::rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  bool renamed = true;
  for (std::size_t i = maxOldFiles_; i > 0 && renamed; --i) {
    const std::string source = rotatedName(i - 1);
    struct stat info {};
    if (::lstat(source.c_str(), &info) != 0) {
      continue;
    }
    const std::string target = rotatedName(i);
    ::unlink(target.c_str());
    renamed = ::rename(source.c_str(), target.c_str()) == 0;
  }
  // When a rename failed, the file is emptied anyway: it must not grow
  // past its limit.
  fd_ = openFile(path_, renamed ? 0 : O_TRUNC);
  size_ = 0;
  if (fd_ >= 0) {
    const off_t size = prepare(fd_);
    if (size < 0) {
      ::close(fd_);
      fd_ = -1;
    } else {
      size_ = static_cast<std::size_t>(size);
    }
  }
}

void LogFile::appendStamp(std::string& line) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::time_t second = static_cast<std::time_t>(millis / 1000);
  if (second != stampSecond_) {
    std::tm local{};
    if (::localtime_r(&second, &local) == nullptr ||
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
  std::lock_guard<std::mutex> lock(mutex_);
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
  std::lock_guard<std::mutex> lock(mutex_);
  if (size_ + block.size() > maxBytes_) {
    // Other processes may have written to it, or emptied it, meanwhile.
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || info.st_size > 0) {
      rotate();
    }
  }
  if (fd_ < 0) {
    return;
  }
  writeAll(fd_, block.data(), block.size());
  size_ += block.size();
}

void LogFile::writeLine(const char* level, const char* text, std::size_t length) {
  std::string line;
  appendLine(&line, level, text, length);
  writeBlock(line);
}

}  // namespace zarn::log
