// The bytes to sign, from a file or a stream (a pipe, a FIFO, a /proc file,
// a device), read without ever holding more of them than the signing needs:
// a sign operation that takes a hash gets the input hashed in chunks as it
// is read, and only one that takes the data itself gets it whole.
#pragma once

#include <sys/types.h>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace zarn::cli {

class SignableInput {
 public:
  SignableInput() = default;
  SignableInput(const SignableInput&) = delete;
  SignableInput& operator=(const SignableInput&) = delete;
  ~SignableInput();

  // path "-" is standard input. Opens the input and reads the start of a
  // stream (up to kStreamPrefix bytes), so that a short one is known whole.
  // Reports errors itself, with the system's reason ("No such file or
  // directory"), or, given error, leaves the report there instead.
  bool open(const QString& path, QString* error = nullptr);

  // Whether path could be opened for reading, and is not a directory,
  // without reading from it (a pipe keeps its data for open()). Reports the
  // reason when not.
  static bool check(const QString& path);

  // Whether the whole input is cheap to hold: a regular file below 1 MiB or
  // a stream that ended within its first part. Such an input is signed from
  // memory in one call, whatever the sign operation takes.
  bool small() const { return small_; }

  // Hashes what is left of the input in chunks with hashName ("SHA256",
  // "SHA384", "SHA512"). A regular file that ends early, grows or is
  // changed meanwhile fails with "the file changed while it was signed".
  bool digest(const QString& hashName, QByteArray* digest);

  // Makes the whole input available through data() and size(): a regular
  // file is read into memory (never mapped: a file truncated meanwhile would
  // kill the process with SIGBUS), a stream is spooled to a private
  // temporary file that is mapped. For a small input this is a no-op.
  bool load();

  const unsigned char* data() const;
  // The input's size: known once it was hashed or loaded (for a small one
  // from the start).
  std::uint64_t size() const { return size_; }
  // The name the server records with the request.
  const QString& fileName() const { return fileName_; }

  // How much of a stream is read before deciding how to sign it.
  static constexpr std::size_t kStreamPrefix = 8 << 20;

 private:
  bool openDescriptor(const QString& shownName);
  bool readPrefix();
  bool loadRegular();
  bool spoolStream();
  // Whether a regular file still has the size and time it had when opened.
  bool unchanged() const;
  bool fail(const QString& message);
  bool readFailed();
  // Reads up to length bytes at offset (a regular file) or from the stream
  // position; -1 on a read error (errno set).
  ssize_t readSome(unsigned char* into, std::size_t length, std::uint64_t offset);

  int fd_ = -1;
  bool ownsFd_ = false;
  bool regular_ = false;
  bool small_ = false;
  bool consumed_ = false;           // a stream read past its start by digest()
  std::uint64_t expectedSize_ = 0;  // a regular file's size when opened
  std::int64_t modifiedNs_ = 0;
  // A small input or a stream's start (used_ bytes), or a whole regular file.
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t size_ = 0;
  void* mapped_ = nullptr;
  std::size_t mappedLength_ = 0;
  QString shownName_;
  QString fileName_;
  QString* error_ = nullptr;
};

// The message for a file that changed while it was read.
QString fileChangedText(const QString& shownName);

}  // namespace zarn::cli
