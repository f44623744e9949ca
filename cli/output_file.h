// Writing a document or bytes to standard output or to a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn::cli {

// Whether path can be written, checked before anything is sent to the
// server, so that a signature is not made only to be lost: not a directory,
// in an existing directory the user may write in, not a read-only file.
// option names the option in the error it reports ("--signature-out").
bool checkOutputPath(const QString& option, const QString& path);

// path "" or "-" is standard output. A regular file is written through
// QSaveFile, so a failed or interrupted write never leaves a truncated
// signature behind that a pipeline could mistake for a good one; a device or
// pipe that exists (/dev/fd/N, >(...)) is written directly. Reports the error
// itself, or, given error, leaves the report there instead (for calls on
// other threads, whose reports are printed in order later).
bool writeOutput(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Lines that must survive the process: each goes out with one write as soon
// as it is given, to standard output ("-") or to a file that is truncated
// when opened, so that a batch that is killed leaves a line for every file
// it finished.
class LineOutput {
 public:
  LineOutput() = default;
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;
  ~LineOutput();

  // Reports and returns false when path cannot be opened for writing.
  bool open(const QString& path);
  // Reports and returns false on a failed write.
  bool write(const QByteArray& line);

 private:
  QString path_;
  int fd_ = -1;  // -1 for standard output
};

}  // namespace zarn::cli
