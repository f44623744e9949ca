/*
 * Opens a file or stream and delivers its bytes as a hash or as one block. open() sorts the input
 * first: regular files below 1 MiB and streams that end before 8 MiB are held in buffer_ at once,
 * larger ones wait for digest() or load(). A regular file can go through both, since it is read by
 * offset; a long stream passes only once, which consumed_ records. Apart from check(), failures
 * end in fail(), and a regular file that changes is found by its size and modification time.
 */
#include "signable_input.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "messages.h"

namespace zarn::cli {

namespace {

// A zero-length input still needs a valid pointer for the library.
const unsigned char kNoBytes[1] = {0};

// One read and one hash update: large enough that the system calls cost
// nothing beside the hashing, small enough to stay in the caches.
constexpr std::size_t kChunk = 1 << 20;

// Regular files below this size are read whole and signed in one call.
constexpr std::uint64_t kSmallFile = 1 << 20;

// A stream's buffer starts here and doubles up to kStreamPrefix.
constexpr std::size_t kFirstStreamBuffer = 64 << 10;

// strerror() answers in the locale's encoding, hence fromLocal8Bit().
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Whole nanoseconds, so that two writes within the same second can still be told apart: 1 s and 5
// ns give 1000000005.
std::int64_t modificationNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Names must match exactly: "sha256" gives nullptr, which digest() turns into its "cannot hash"
// message.
const EVP_MD* digestNamed(const QString& hashName) {
  if (hashName == QLatin1String("SHA384")) {
    return EVP_sha384();
  }
  if (hashName == QLatin1String("SHA512")) {
    return EVP_sha512();
  }
  return hashName == QLatin1String("SHA256") ? EVP_sha256() : nullptr;
}

// A private file for a stream's bytes: nameless from the start where the
// file system allows it (O_TMPFILE), otherwise removed right after it was
// made, and readable by its owner alone either way.
int privateTemporaryFile(int* error) {
  const QByteArray folder = QFile::encodeName(QDir::tempPath());
  // With O_TMPFILE, O_EXCL keeps the file from being linked to a name later. Any failure here
  // leads on to mkostemp(), whose error is then the one reported.
  int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    return fd;
  }
  // mkostemp() writes the chosen name over the X's, so it needs a writable buffer, and unlink()
  // then uses that name.
  QByteArray pattern = folder + "/zarn-spool-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  ::unlink(pattern.constData());
  if (fchmod(fd, 0600) != 0) {
    *error = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// write() may take only part of the bytes: of 1048576 it may accept 600000, and the next round
// offers the other 448576. On false, errno holds the cause for the caller.
bool writeAll(int fd, const unsigned char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

QString fileChangedText(const QString& shownName) {
  return QStringLiteral("'%1': the file changed while it was signed").arg(shownName);
}

SignableInput::~SignableInput() {
  if (mapped_ != nullptr) {
    ::munmap(mapped_, mappedLength_);
  }
  if (ownsFd_ && fd_ >= 0) {
    ::close(fd_);
  }
}

// Returns false so that callers can report and leave in one statement. error_ is the pointer given
// to open() and is used by later digest() and load() calls too, so the string must live as long as
// those calls are made.
bool SignableInput::fail(const QString& message) {
  if (error_ != nullptr) {
    *error_ = message;
  } else {
    reportError(message);
  }
  return false;
}

bool SignableInput::readFailed() {
  return fail(QStringLiteral("cannot read '%1': %2").arg(shownName_, systemError(errno)));
}

bool SignableInput::check(const QString& path) {
  // O_NONBLOCK lets a FIFO without a writer open at once; without it this check would hang until
  // one appears.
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
    // Standard input belongs to the process, so ownsFd_ stays false and the destructor leaves it
    // open.
    fd_ = STDIN_FILENO;
    ownsFd_ = false;
    return openDescriptor(QStringLiteral("standard input"));
  }
  fileName_ = QFileInfo(path).fileName();
  fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    return fail(QStringLiteral("cannot open '%1': %2").arg(path, systemError(errno)));
  }
  ownsFd_ = true;
  return openDescriptor(path);
}

// Returns 0 at the end of the input and repeats a call that a signal interrupted. pread() leaves
// the descriptor's position alone, so digest() and a later loadRegular() can both start at byte 0.
// For a stream the offset is ignored.
ssize_t SignableInput::readSome(unsigned char* into, std::size_t length, std::uint64_t offset) {
  while (true) {
    const ssize_t n = regular_ ? ::pread(fd_, into, length, static_cast<off_t>(offset))
                               : ::read(fd_, into, length);
    if (n >= 0 || errno != EINTR) {
      return n;
    }
  }
}

bool SignableInput::openDescriptor(const QString& shownName) {
  shownName_ = shownName;
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    return readFailed();
  }
  if (S_ISDIR(info.st_mode)) {
    return fail(QStringLiteral("'%1' is a directory").arg(shownName));
  }
  // A /proc file says it is regular and empty however much it holds; only
  // reading it to its end tells its size, as for a pipe.
  regular_ = S_ISREG(info.st_mode) && info.st_size > 0;
  if (!regular_) {
    return readPrefix();
  }
  expectedSize_ = static_cast<std::uint64_t>(info.st_size);
  modifiedNs_ = modificationNs(info);
  // A larger regular file is not read yet; only its size and time are noted, for unchanged() to
  // compare against.
  if (expectedSize_ < kSmallFile) {
    small_ = true;
    return loadRegular();
  }
  return true;
}

// Reads until the stream ends or the prefix is full. Only a read of 0 bytes proves the end, so a
// stream of exactly kStreamPrefix bytes is not small: the loop stops before seeing its end.
bool SignableInput::readPrefix() {
  while (used_ < kStreamPrefix) {
    if (used_ == capacity_) {
      // Capacity goes from 64 KiB through 128 KiB and so on to 8 MiB in seven doublings, so a
      // short stream costs little memory.
      const std::size_t grown =
          std::min(kStreamPrefix, std::max(kFirstStreamBuffer, capacity_ * 2));
      std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[grown]);
      if (!bigger) {
        return fail(QStringLiteral("not enough memory to read '%1'").arg(shownName_));
      }
      if (used_ > 0) {
        std::memcpy(bigger.get(), buffer_.get(), used_);
      }
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
    const ssize_t n = readSome(buffer_.get() + used_, capacity_ - used_, 0);
    if (n < 0) {
      return readFailed();
    }
    if (n == 0) {
      small_ = true;
      size_ = used_;
      return true;
    }
    used_ += static_cast<std::size_t>(n);
  }
  return true;
}

// Overwriting in place can keep the size, so the modification time is compared as well.
bool SignableInput::unchanged() const {
  struct stat info {};
  return fstat(fd_, &info) == 0 && static_cast<std::uint64_t>(info.st_size) == expectedSize_ &&
         modificationNs(info) == modifiedNs_;
}

bool SignableInput::loadRegular() {
  // One byte more than the size, to see a file that grew.
  const std::size_t wanted = static_cast<std::size_t>(expectedSize_) + 1;
  buffer_.reset(new (std::nothrow) unsigned char[wanted]);
  if (!buffer_) {
    return fail(QStringLiteral("not enough memory to hold '%1' (%2 bytes)")
                    .arg(shownName_)
                    .arg(expectedSize_));
  }
  capacity_ = wanted;
  used_ = 0;
  // For a 100-byte file the buffer holds 101. Normally 100 bytes arrive and the next read gives 0;
  // if the 101st byte arrives, the file grew and the size test below fails.
  while (used_ < capacity_) {
    const ssize_t n = readSome(buffer_.get() + used_, capacity_ - used_, used_);
    if (n < 0) {
      return readFailed();
    }
    if (n == 0) {
      break;
    }
    used_ += static_cast<std::size_t>(n);
  }
  if (used_ != expectedSize_ || !unchanged()) {
    return fail(fileChangedText(shownName_));
  }
  size_ = used_;
  return true;
}

// Sets *digest and size_ only on success. The hash covers the bytes in memory first and then
// whatever is still unread, so a long stream is hashed in its original order.
bool SignableInput::digest(const QString& hashName, QByteArray* digest) {
  const EVP_MD* algorithm = digestNamed(hashName);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (algorithm == nullptr || context == nullptr ||
      EVP_DigestInit_ex(context, algorithm, nullptr) != 1) {
    // Freeing a null context is allowed, so one branch serves all three failures.
    EVP_MD_CTX_free(context);
    return fail(QStringLiteral("cannot hash '%1' with %2").arg(shownName_, hashName));
  }
  bool ok = true;
  std::uint64_t total = 0;
  if (small_ || !regular_) {
    // What is in memory already: all of a small input, a stream's start.
    ok = EVP_DigestUpdate(context, buffer_ ? buffer_.get() : kNoBytes, used_) == 1;
    total = used_;
  }
  if (!small_) {
    // Set before the first read, so that a stream whose hashing fails halfway is also refused by
    // load().
    consumed_ = !regular_;
    std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
    if (!chunk) {
      EVP_MD_CTX_free(context);
      return fail(QStringLiteral("not enough memory to read '%1'").arg(shownName_));
    }
    while (ok) {
      // total doubles as the file offset: 0 at first for a large regular file, then the count of
      // bytes hashed so far.
      const ssize_t n = readSome(chunk.get(), kChunk, total);
      if (n < 0) {
        EVP_MD_CTX_free(context);
        return readFailed();
      }
      if (n == 0) {
        break;
      }
      ok = EVP_DigestUpdate(context, chunk.get(), static_cast<std::size_t>(n)) == 1;
      total += static_cast<std::uint64_t>(n);
    }
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ok = ok && EVP_DigestFinal_ex(context, bytes, &length) == 1;
  EVP_MD_CTX_free(context);
  if (!ok) {
    return fail(QStringLiteral("cannot hash '%1' with %2").arg(shownName_, hashName));
  }
  // Checked after the last read, so that a change at any point of the reading is covered. Streams
  // have no expected size to compare.
  if (regular_ && !small_ && (total != expectedSize_ || !unchanged())) {
    return fail(fileChangedText(shownName_));
  }
  size_ = total;
  *digest = QByteArray(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
  return true;
}

// A large regular file is read afresh from byte 0, even after digest(). A long stream can be
// loaded only if digest() has not taken its remainder.
bool SignableInput::load() {
  if (small_) {
    return true;
  }
  if (regular_) {
    return loadRegular();
  }
  if (consumed_) {
    return fail(QStringLiteral("'%1' was read already and cannot be read again").arg(shownName_));
  }
  return spoolStream();
}

bool SignableInput::spoolStream() {
  int error = 0;
  const int spool = privateTemporaryFile(&error);
  if (spool < 0) {
    return fail(QStringLiteral("cannot make a temporary file in '%1' for '%2': %3")
                    .arg(QDir::tempPath(), shownName_, systemError(error)));
  }
  // The cause is a parameter because errno is evaluated at the call, before close() could
  // overwrite it.
  const auto spoolFailed = [&](int cause) {
    ::close(spool);
    return fail(QStringLiteral("cannot keep '%1' in a temporary file in '%2': %3")
                    .arg(shownName_, QDir::tempPath(), systemError(cause)));
  };
  // The prefix read by open() has already left the stream, so it goes into the file first and
  // counts towards the total.
  std::uint64_t total = used_;
  if (!writeAll(spool, buffer_.get(), used_)) {
    return spoolFailed(errno);
  }
  // The prefix is on disk now; freeing it leaves one chunk as the only copy buffer.
  buffer_.reset();
  capacity_ = 0;
  used_ = 0;
  std::unique_ptr<unsigned char[]> chunk(new (std::nothrow) unsigned char[kChunk]);
  if (!chunk) {
    ::close(spool);
    return fail(QStringLiteral("not enough memory to read '%1'").arg(shownName_));
  }
  while (true) {
    const ssize_t n = readSome(chunk.get(), kChunk, 0);
    if (n < 0) {
      ::close(spool);
      return readFailed();
    }
    if (n == 0) {
      break;
    }
    if (!writeAll(spool, chunk.get(), static_cast<std::size_t>(n))) {
      return spoolFailed(errno);
    }
    total += static_cast<std::uint64_t>(n);
  }
  // The stream is at its end, so a second load() must be refused instead of spooling nothing.
  // total is at least kStreamPrefix here, since shorter streams are small, and mmap() therefore
  // never gets a length of zero.
  consumed_ = true;
  // Nobody else holds the file, so the mapping cannot lose its pages.
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(total), PROT_READ, MAP_SHARED, spool, 0);
  // Saved before close() can change errno. The mapping stays valid without the descriptor.
  const int mapError = errno;
  ::close(spool);
  if (mapped == MAP_FAILED) {
    return fail(QStringLiteral("cannot map the temporary copy of '%1': %2")
                    .arg(shownName_, systemError(mapError)));
  }
  mapped_ = mapped;
  mappedLength_ = static_cast<std::size_t>(total);
  size_ = total;
  return true;
}

// Meaningful together with size() for a small input or after load(). digest() alone sets the size
// of a large input without making its bytes available here.
const unsigned char* SignableInput::data() const {
  if (mapped_ != nullptr) {
    return static_cast<const unsigned char*>(mapped_);
  }
  return buffer_ && size_ > 0 ? buffer_.get() : kNoBytes;
}

}  // namespace zarn::cli
