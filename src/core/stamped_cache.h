// What a process made of the files it reads on every call (a parsed
// configuration, CA file or definition, the account container), kept per
// path with the file's stamp: handed out again only while the file at the
// path still matches that stamp, so that a changed or replaced file is read
// anew. Shared by the threads of the process.
#pragma once

#include <sys/stat.h>

#include <QString>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>

#include "core/file_stamp.h"
#include "logging/fork_safe_mutex.h"

namespace zarn {

template <typename Value>
class StampedCache {
 public:
  // A process that reads many paths (one that changes HOME often) does not
  // grow it without bound: a new path beyond maxPaths starts it afresh.
  explicit StampedCache(std::size_t maxPaths) : maxPaths_(maxPaths) {}

  // The value kept for `path`, into *value, while `info` (the file at the
  // path now) matches the stamp it was kept with.
  bool find(const QString& path, const struct stat& info, Value* value) const {
    std::lock_guard<ForkSafeMutex> lock(mutex_);
    const auto it = entries_.find(path);
    if (it == entries_.end() || !it->second.stamp.matches(info)) {
      return false;
    }
    *value = it->second.value;
    return true;
  }

  // Keeps `value` for `path`, read from the file that `info` describes.
  void keep(const QString& path, const struct stat& info, Value value) {
    std::map<QString, Entry> dropped;
    Value replaced;
    {
      std::lock_guard<ForkSafeMutex> lock(mutex_);
      auto it = entries_.find(path);
      if (it == entries_.end()) {
        if (entries_.size() >= maxPaths_) {
          dropped.swap(entries_);
        }
        it = entries_.emplace(path, Entry{}).first;
      }
      it->second.stamp = FileStamp::of(info);
      replaced = std::exchange(it->second.value, std::move(value));
    }
    // What was kept before ends here, outside the lock.
  }

 private:
  struct Entry {
    FileStamp stamp;
    Value value{};
  };

  const std::size_t maxPaths_;
  mutable ForkSafeMutex mutex_;
  std::map<QString, Entry> entries_;
};

}  // namespace zarn
