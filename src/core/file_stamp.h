// What tells a file read earlier from the file now at its path: the same
// file (device and inode), unchanged since (size, modification and status
// change times to the nanosecond). Kept beside what was read from it, so
// that the file is read again only when this differs.
#pragma once

#include <sys/stat.h>

namespace zarn {

struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  static FileStamp of(const struct stat& info) {
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
  }

  bool matches(const struct stat& info) const {
    return device == info.st_dev && inode == info.st_ino && size == info.st_size &&
           modified.tv_sec == info.st_mtim.tv_sec && modified.tv_nsec == info.st_mtim.tv_nsec &&
           changed.tv_sec == info.st_ctim.tv_sec && changed.tv_nsec == info.st_ctim.tv_nsec;
  }
};

// What stat() says of `path`: `given` when the caller looked a moment ago,
// else a look now. False when the file cannot be looked at.
inline bool statUnlessGiven(const char* path, const struct stat* given, struct stat* info) {
  if (given != nullptr) {
    *info = *given;
    return true;
  }
  return ::stat(path, info) == 0;
}

}  // namespace zarn
