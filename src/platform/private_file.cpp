#include "platform/private_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>

namespace zarn {

namespace {

// Qt 5 byte arrays hold a little under 2 GiB.
constexpr qint64 kMaxByteArraySize = std::numeric_limits<int>::max() - 64;
constexpr qint64 kReadStep = 64 * 1024;

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;

int checkOwnRegular(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) {
    return kNotARegularFile;
  }
  return info.st_uid == ::geteuid() ? 0 : kOwnedByAnotherUser;
}

bool isOwnerOnlyFile(const struct stat& info) {
  return checkOwnRegular(info) == 0 && (info.st_mode & 07777) == kOwnerReadWrite;
}

}  // namespace

int writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

QString fileErrorText(int error) {
  switch (error) {
    case kNotARegularFile:
      return QStringLiteral("not a regular file");
    case kOwnedByAnotherUser:
      return QStringLiteral("owned by another user");
    case ELOOP:
      return QStringLiteral("a symbolic link");
    default:
      return qt_error_string(error);  // strerror_r: safe on any thread
  }
}

int openForReading(const QString& path, bool ownFileOnly, int* fd) {
  const QByteArray name = QFile::encodeName(path);
  // Never blocking: a FIFO in a file's place would hold the call forever
  // in open(); it is refused as no regular file once opened.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (ownFileOnly ? O_NOFOLLOW : 0);
  const int opened = ::open(name.constData(), flags);
  if (opened < 0) {
    return errno;
  }
  struct stat info {};
  int error = ::fstat(opened, &info) != 0 ? errno : 0;
  if (error == 0) {
    error = ownFileOnly ? checkOwnRegular(info) : (S_ISREG(info.st_mode) ? 0 : kNotARegularFile);
  }
  if (error != 0) {
    ::close(opened);
    return error;
  }
  *fd = opened;
  return 0;
}

int readToEnd(int fd, qint64 sizeHint, qint64 limit, QByteArray& out) {
  limit = std::min(limit, kMaxByteArraySize);
  QByteArray content;
  qint64 filled = 0;
  try {
    // One byte more than expected, so that the end is seen without a
    // second allocation when the file kept its size.
    content.resize(static_cast<int>(std::min(std::max<qint64>(sizeHint, 0) + 1, limit + 1)));
    for (;;) {
      if (filled == content.size()) {
        if (filled > limit) {
          return EFBIG;
        }
        content.resize(static_cast<int>(std::min(filled + kReadStep, limit + 1)));
      }
      const ssize_t n =
          ::read(fd, content.data() + filled, static_cast<size_t>(content.size() - filled));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return errno;
      }
      if (n == 0) {
        break;
      }
      filled += n;
    }
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (filled > limit) {
    return EFBIG;
  }
  content.resize(static_cast<int>(filled));
  out = std::move(content);
  return 0;
}

int readOwnFile(const QString& path, qint64 limit, QByteArray& out) {
  int fd = -1;
  int error = openForReading(path, true, &fd);
  if (error != 0) {
    return error;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (info.st_size > limit) {
    error = EFBIG;  // told by its size, before a byte is read
  } else {
    error = readToEnd(fd, info.st_size, limit, out);
  }
  ::close(fd);
  return error;
}

int replaceOwnFile(const QString& path, const QByteArray& data) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (::lstat(name.constData(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      return ELOOP;
    }
    const int error = checkOwnRegular(info);
    if (error != 0) {
      return error;
    }
  } else if (errno != ENOENT) {
    return errno;
  }
  // mkostemp creates a new name exclusively (never through a link) and
  // owner-only, in the folder of the final name so that rename() replaces
  // it in one step.
  QByteArray temporary = name + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int error = writeAll(fd, data.constData(), static_cast<size_t>(data.size()));
  if (error == 0 && ::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::rename(temporary.constData(), name.constData()) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.constData());
  }
  return error;
}

void removeStaleCopies(const QString& path, qint64 minAgeMs) {
  const QByteArray native = QFile::encodeName(path);
  const int slash = native.lastIndexOf('/');
  const QByteArray folder = slash > 0 ? native.left(slash) : QByteArray(slash == 0 ? "/" : ".");
  const QByteArray prefix = native.mid(slash + 1) + '.';
  DIR* dir = ::opendir(folder.constData());
  if (dir == nullptr) {
    return;
  }
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  while (const dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    constexpr int kUniqueLength = 6;  // the XXXXXX of mkostemp()
    if (name.size() != prefix.size() + kUniqueLength || !name.startsWith(prefix)) {
      continue;
    }
    bool unique = true;
    for (const char c : name.mid(prefix.size())) {
      unique =
          unique && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    const QByteArray copy = folder + '/' + name;
    struct stat info {};
    if (!unique || ::lstat(copy.constData(), &info) != 0 || checkOwnRegular(info) != 0) {
      continue;
    }
    const qint64 changed = qint64{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
    if (now - changed >= minAgeMs) {
      ::unlink(copy.constData());
    }
  }
  ::closedir(dir);
}

int restrictToOwner(const QString& path, const struct stat* named) {
  // Every call comes here, and the file is nearly always private already:
  // one look at the name tells so without opening it. Anything else (a
  // link, a wider mode) is opened as below and changed only through its
  // descriptor.
  struct stat looked {};
  if (named == nullptr) {
    if (::lstat(QFile::encodeName(path).constData(), &looked) != 0) {
      if (errno == ENOENT) {
        return 0;
      }
    } else {
      named = &looked;
    }
  }
  if (named != nullptr && isOwnerOnlyFile(*named)) {
    return 0;
  }
  int fd = -1;
  const int error = openForReading(path, true, &fd);
  if (error == ENOENT) {
    return 0;
  }
  if (error != 0) {
    return error;
  }
  struct stat info {};
  int result = ::fstat(fd, &info) != 0 ? errno : 0;
  if (result == 0 && (info.st_mode & 07777) != kOwnerReadWrite &&
      ::fchmod(fd, kOwnerReadWrite) != 0) {
    result = errno;
  }
  ::close(fd);
  return result;
}

}  // namespace zarn
