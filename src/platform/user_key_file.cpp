#include "platform/user_key_file.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstdlib>

#include "core/wipe.h"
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

int readKey(const QByteArray& path, QByteArray& key) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_size != kUserKeySize) {
    error = kUserKeyFileInvalid;
  } else {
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
  const QByteArray path = QFile::encodeName(folder + QStringLiteral("/user.key"));
  int error = readKey(path, key);
  if (error != ENOENT) {
    return error;
  }
  error = ensureZarnFolder(folder);
  if (error == 0) {
    error = createKey(path);
  }
  return error != 0 ? error : readKey(path, key);
}

}  // namespace zarn
