// One log file, shared by the calls that write to it at the same time. Each
// line is "yyyy-MM-ddTHH:mm:ss.zzz LEVEL text" in local time. Lines are
// appended a block at a time, each block (one line or several of one call)
// by one write(), so that lines of threads and processes sharing the file
// never cut into each other; once written a block is on disk (in the page
// cache). A file that a block would grow past its limit is rotated first:
// "name.log" becomes "name.1.log", "name.1.log" becomes "name.2.log", and so
// on up to the number of old files kept; the oldest goes.
//
// Opening costs one open() and one fstat(): a call opens its file anew, so
// this is paid by every call. So is every write(), which on a journalling
// file system also updates the file's times: a call holds its lines back
// and writes them in a few blocks (log_sink.h).
#pragma once

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "logging/fork_safe_mutex.h"

namespace zarn::log {

class LogFile {
 public:
  // Appends to `path`, making it owner-only (new files are made so, an
  // existing one is tightened); null when it cannot be opened or is not the
  // effective user's own regular file, for one because it is a symbolic
  // link, with the reason in *refusal when given.
  static std::shared_ptr<LogFile> open(const QString& path, std::size_t maxBytes,
                                       std::size_t maxOldFiles, std::string* refusal = nullptr);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Appends one formatted line, with its time stamp of now, to `block`;
  // `level` is padded to five characters.
  void appendLine(std::string* block, const char* level, const char* text, std::size_t length);
  // Writes a block of whole lines by one write(). Failures are ignored: a
  // log line never fails a call.
  void writeBlock(const std::string& block);
  // One line, written at once.
  void writeLine(const char* level, const char* text, std::size_t length);

 private:
  LogFile(std::string path, int fd, std::size_t maxBytes, std::size_t maxOldFiles);
  // "name.log" with `index` 0, else "name.<index>.log".
  std::string rotatedName(std::size_t index) const;
  // Under the folder lock: makes room for `incoming` more bytes.
  void makeRoom(std::size_t incoming);
  // Whether the name still leads to the open file.
  bool nameIsOpenFile() const;
  void reopen();
  void rotate();
  // The folder's lock file, opened on first need; false without one.
  bool lockFolder();
  void unlockFolder();
  void appendStamp(std::string& line);

  ForkSafeMutex mutex_;
  const std::string path_;
  int fd_;
  int lockFd_ = -1;
  pid_t lockOwner_ = 0;
  bool lockUnusable_ = false;
  const std::size_t maxBytes_;
  const std::size_t maxOldFiles_;
  // Local time is worked out once per second.
  std::time_t stampSecond_ = -1;
  char stamp_[24] = {};
};

}  // namespace zarn::log
