#include "platform/user_key_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstdlib>

#include "core/wipe.h"
#include "logging/log.h"
#include "platform/private_file.h"
#include "platform/user_folder.h"

namespace zarn {

namespace {

int readAll(int fd, char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n == 0 ? kUserKeyFileInvalid : errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// A key that another user could have read or replaced protects nothing:
// it is refused, never repaired, and the line says why.
int refuseKey(const QByteArray& path, int error, const QString& reason) {
  ZLOG_ERROR() << "The key file" << QFile::decodeName(path) << "is not used: it is"
               << reason.toUtf8().constData();
  return error;
}

int checkKeyFile(const QByteArray& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_size != kUserKeySize) {
    return refuseKey(path, kUserKeyFileInvalid,
                     QStringLiteral("not a regular file of %1 bytes").arg(kUserKeySize));
  }
  if (info.st_uid != ::geteuid()) {
    return refuseKey(path, kOwnedByAnotherUser,
                     QStringLiteral("owned by user id %1").arg(info.st_uid));
  }
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return refuseKey(
        path, kUserKeyFileExposed,
        QStringLiteral("readable by other users (mode %1)").arg(info.st_mode & 07777, 0, 8));
  }
  return 0;
}

int readKey(const QByteArray& path, QByteArray& key) {
  // Not blocking on a FIFO in its place: it is refused as no regular file.
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return error == ELOOP ? refuseKey(path, ELOOP, QStringLiteral("a symbolic link")) : error;
  }
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else {
    error = checkKeyFile(path, info);
  }
  if (error == 0) {
    key = QByteArray(kUserKeySize, '\0');
    error = readAll(fd, key.data(), kUserKeySize);
    if (error != 0) {
      wipe(key);
    }
  }
  ::close(fd);
  return error;
}

// The key is written whole to a private temporary file and then linked under
// its final name. link() never replaces an existing name, so the first
// process to publish wins and every other one reads that key; nobody ever
// sees a partly written key.
int createKey(const QByteArray& path) {
  QByteArray fresh(kUserKeySize, '\0');
  if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kUserKeySize) != 1) {
    wipe(fresh);
    return kUserKeyGenerationFailed;
  }
  QByteArray temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    const int error = errno;
    wipe(fresh);
    return error;
  }
  int error = writeAll(fd, fresh.constData(), kUserKeySize);
  wipe(fresh);
  if (error == 0 && ::fsync(fd) != 0) {
    error = errno;
  }
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && ::link(temporary.constData(), path.constData()) != 0 && errno != EEXIST) {
    error = errno;
  }
  ::unlink(temporary.constData());
  return error;
}

}  // namespace

int loadOrCreateUserKey(const QString& folder, QByteArray& key) {
  // Checked on every use: a key is only as private as its folder.
  int error = ensureZarnFolder(folder);
  if (error != 0) {
    return error;
  }
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/user.key"));
  error = readKey(path, key);
  if (error != ENOENT) {
    return error;
  }
  error = createKey(path);
  return error != 0 ? error : readKey(path, key);
}

}  // namespace zarn
