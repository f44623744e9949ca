// The bytes to sign: a file mapped into memory, or standard input.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zarn::cli {

class SignableInput {
 public:
  SignableInput() = default;
  SignableInput(const SignableInput&) = delete;
  SignableInput& operator=(const SignableInput&) = delete;
  ~SignableInput();

  // path "-" is standard input. Release builds can be large, so a regular
  // file (also one redirected to standard input) is mapped rather than
  // copied; only a pipe is read into memory. Reports errors itself.
  bool open(const QString& path);

  const unsigned char* data() const { return data_; }
  unsigned int size() const { return size_; }
  // The name the server records with the request.
  const QString& fileName() const { return fileName_; }

 private:
  bool mapOpenFile(const QString& shownName);

  QFile file_;
  QByteArray buffer_;
  uchar* mapped_ = nullptr;
  const unsigned char* data_ = nullptr;
  unsigned int size_ = 0;
  QString fileName_;
};

}  // namespace zarn::cli
