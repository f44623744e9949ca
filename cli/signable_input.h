// The bytes to sign: a large file mapped into memory, or what a small file
// or a pipe holds, read.
#pragma once

#include <QFile>
#include <QString>
#include <vector>

namespace zarn::cli {

class SignableInput {
 public:
  SignableInput() = default;
  SignableInput(const SignableInput&) = delete;
  SignableInput& operator=(const SignableInput&) = delete;
  ~SignableInput();

  // path "-" is standard input. Release builds can be large, so a regular
  // file (also one redirected to standard input) of a megabyte or more is
  // mapped rather than copied; a smaller one, and anything else that can be
  // read (a pipe, /dev/fd/N from a shell's <(...), a device), is read to its
  // end into memory. Reports errors itself, with the system's reason ("No
  // such file or directory"), or, given error, leaves the report there
  // instead.
  bool open(const QString& path, QString* error = nullptr);

  // Whether path could be opened for reading, and is not a directory,
  // without reading from it (a pipe keeps its data for open()). Reports the
  // reason when not.
  static bool check(const QString& path);

  const unsigned char* data() const { return data_; }
  unsigned int size() const { return size_; }
  // The name the server records with the request.
  const QString& fileName() const { return fileName_; }

 private:
  // ownership: whether file_ closes fd once it has taken it.
  bool openDescriptor(int fd, const QString& shownName, QFileDevice::FileHandleFlags ownership);
  bool mapOpenFile(const QString& shownName);
  // firstChunk: the buffer's first size (a file's size + 1 reads it whole
  // at the first go).
  bool readToEnd(int fd, const QString& shownName, std::size_t firstChunk);
  bool fail(const QString& message);

  QFile file_;
  std::vector<unsigned char> buffer_;
  uchar* mapped_ = nullptr;
  const unsigned char* data_ = nullptr;
  unsigned int size_ = 0;
  QString fileName_;
  QString* error_ = nullptr;
};

}  // namespace zarn::cli
