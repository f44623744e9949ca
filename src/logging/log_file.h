// One log file, shared by the calls that write to it at the same time. Each
// line is "yyyy-MM-ddTHH:mm:ss.zzz LEVEL text" in local time. Lines are
// appended a block at a time, each block (one line or several of one call)
// by one write(), so that lines of threads and processes sharing the file
// never cut into each other; once written a block is on disk (in the page
// cache). A file that a block would grow past its limit is rotated first:
// "name.log" becomes "name.1.log", "name.1.log" becomes "name.2.log", and so
// on up to the number of old files kept; the oldest goes.
//
// A file stays open between the calls of a process (log_sink.h), and is
// taken again only while stillCurrent(). Every write(), which on a
// journalling file system also updates the file's times, is paid by every
// call: a call holds its lines back and writes them in a few blocks.
#pragma once

#include <sys/stat.h>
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
  // Whether a file kept open since an earlier call is still the one to
  // append to: its descriptor still holds the file opened, the name still
  // leads to it, and it is still the effective user's own and owner-only (as
  // opening would make it). A kept rotation lock that another file replaced
  // is let go of here too.
  bool stillCurrent();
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
  LogFile(std::string path, int fd, const struct stat& opened, std::size_t maxBytes,
          std::size_t maxOldFiles);
  // "name.log" with `index` 0, else "name.<index>.log".
  std::string rotatedName(std::size_t index) const;
  // Under the folder lock: makes room for `incoming` more bytes.
  void makeRoom(std::size_t incoming);
  // Whether the name still leads to the open file, which *open then tells.
  bool nameIsOpenFile(struct stat* open) const;
  std::string lockPath() const;
  void reopen();
  void rotate();
  // The folder's lock file, opened on first need; false without one.
  bool lockFolder();
  void unlockFolder();
  void appendStamp(std::string& line);

  ForkSafeMutex mutex_;
  const std::string path_;
  int fd_;
  // The file fd_ was opened on.
  dev_t device_;
  ino_t inode_;
  int lockFd_ = -1;
  dev_t lockDevice_ = 0;
  ino_t lockInode_ = 0;
  pid_t lockOwner_ = 0;
  bool lockUnusable_ = false;
  const std::size_t maxBytes_;
  const std::size_t maxOldFiles_;
  // Local time is worked out once per second.
  std::time_t stampSecond_ = -1;
  char stamp_[24] = {};
};

}  // namespace zarn::log
