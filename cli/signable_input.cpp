#include "signable_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "messages.h"

namespace zarn::cli {

namespace {

// A zero-length file cannot be mapped, but it is still data the library must
// get a valid pointer for.
const unsigned char kNoBytes[1] = {0};

// The library takes the length as an unsigned 32-bit number.
constexpr std::size_t kMaxSignable = std::numeric_limits<unsigned int>::max();

constexpr std::size_t kReadChunk = 1 << 20;

// Regular files below this size are read into memory rather than mapped.
constexpr off_t kCopyBelowBytes = 1 << 20;

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString tooLarge(const QString& shownName) {
  return QStringLiteral("'%1' is larger than 4 GiB, which cannot be signed").arg(shownName);
}

}  // namespace

SignableInput::~SignableInput() {
  if (mapped_ != nullptr) {
    file_.unmap(mapped_);
  }
}

bool SignableInput::fail(const QString& message) {
  if (error_ != nullptr) {
    *error_ = message;
  } else {
    reportError(message);
  }
  return false;
}

bool SignableInput::check(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    reportError(QStringLiteral("cannot open '%1': %2").arg(path, systemError(errno)));
    return false;
  }
  struct stat info {};
  const bool directory = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (directory) {
    reportError(QStringLiteral("'%1' is a directory").arg(path));
    return false;
  }
  return true;
}

bool SignableInput::open(const QString& path, QString* error) {
  error_ = error;
  if (path == QLatin1String("-")) {
    fileName_ = QStringLiteral("stdin");
    return openDescriptor(STDIN_FILENO, QStringLiteral("standard input"),
                          QFileDevice::DontCloseHandle);
  }
  fileName_ = QFileInfo(path).fileName();
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fail(QStringLiteral("cannot open '%1': %2").arg(path, systemError(errno)));
  }
  const bool opened = openDescriptor(fd, path, QFileDevice::AutoCloseHandle);
  // A mapped file keeps its own descriptor open through file_.
  if (!file_.isOpen()) {
    ::close(fd);
  }
  return opened;
}

bool SignableInput::openDescriptor(int fd, const QString& shownName,
                                   QFileDevice::FileHandleFlags ownership) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    return fail(QStringLiteral("cannot read '%1': %2").arg(shownName, systemError(errno)));
  }
  if (S_ISDIR(info.st_mode)) {
    return fail(QStringLiteral("'%1' is a directory").arg(shownName));
  }
  // A small file is copied: mapping and unmapping it costs more than
  // reading it (the unmapping interrupts every other processor the
  // process's threads ran on), and a batch signs many.
  if (S_ISREG(info.st_mode) && info.st_size < kCopyBelowBytes) {
    return readToEnd(fd, shownName, static_cast<std::size_t>(info.st_size) + 1);
  }
  if (S_ISREG(info.st_mode)) {
    if (!file_.open(fd, QIODevice::ReadOnly, ownership)) {
      return fail(QStringLiteral("cannot read '%1': %2").arg(shownName, file_.errorString()));
    }
    return mapOpenFile(shownName);
  }
  return readToEnd(fd, shownName, kReadChunk);
}

bool SignableInput::mapOpenFile(const QString& shownName) {
  const qint64 length = file_.size();
  if (length > static_cast<qint64>(kMaxSignable)) {
    return fail(tooLarge(shownName));
  }
  if (length == 0) {
    data_ = kNoBytes;
    size_ = 0;
    return true;
  }
  mapped_ = file_.map(0, length);
  if (mapped_ == nullptr) {
    return fail(QStringLiteral("cannot map '%1': %2").arg(shownName, file_.errorString()));
  }
  data_ = mapped_;
  size_ = static_cast<unsigned int>(length);
  return true;
}

bool SignableInput::readToEnd(int fd, const QString& shownName, std::size_t firstChunk) {
  std::size_t used = 0;
  while (true) {
    if (used == buffer_.size()) {
      if (used > kMaxSignable) {
        return fail(tooLarge(shownName));
      }
      buffer_.resize(std::min(kMaxSignable + 1, std::max(buffer_.size() * 2, firstChunk)));
    }
    const ssize_t n = ::read(fd, buffer_.data() + used, buffer_.size() - used);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(QStringLiteral("cannot read '%1': %2").arg(shownName, systemError(errno)));
    }
    if (n == 0) {
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxSignable) {
    return fail(tooLarge(shownName));
  }
  buffer_.resize(used);
  data_ = buffer_.empty() ? kNoBytes : buffer_.data();
  size_ = static_cast<unsigned int>(used);
  return true;
}

}  // namespace zarn::cli
