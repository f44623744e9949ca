#include "logging/log_sink.h"

#include <map>
#include <mutex>
#include <string>

#include "logging/fork_safe_mutex.h"

namespace zarn::log {

namespace {

thread_local CallLog* t_call = nullptr;

// Held-back lines are written once they reach this many bytes.
constexpr std::size_t kPendingBytes = 8 * 1024;

ForkSafeMutex g_filesMutex;
std::map<std::string, std::weak_ptr<LogFile>> g_files;
// The file opened last stays open after its calls end: the next call of the
// process, to the same file nearly always, takes it again after a look at
// whether it is still the one (LogFile::stillCurrent) instead of opening it
// and its rotation lock anew. Closed on exec; one file at most.
std::shared_ptr<LogFile> g_kept;

}  // namespace

CallLog* currentCall() { return t_call; }

void enterCall(CallLog* call) {
  // The outer call's lines come before the inner one's.
  if (t_call != nullptr) {
    flushPending(t_call);
  }
  call->outer = t_call;
  t_call = call;
}

void leaveCall(CallLog* call) {
  flushPending(call);
  if (t_call == call) {
    t_call = call->outer;
  }
}

void flushPending(CallLog* call) {
  if (call == nullptr || call->pending.empty()) {
    return;
  }
  if (call->file) {
    call->file->writeBlock(call->pending);
  }
  call->pending.clear();
}

void writeToSinks(Level level, const QString& text) {
  CallLog* call = t_call;
  if (call == nullptr || !call->file) {
    return;
  }
  try {
    // The level test happened before the line was built.
    const QByteArray utf8 = text.toUtf8();
    call->file->appendLine(&call->pending, levelName(level), utf8.constData(),
                           static_cast<std::size_t>(utf8.size()));
    if (static_cast<int>(level) >= static_cast<int>(Level::Error) ||
        call->pending.size() >= kPendingBytes) {
      flushPending(call);
    }
  } catch (...) {
    // A log line that cannot be written never fails the call.
    call->pending.clear();
  }
}

void flush() { flushPending(t_call); }

std::shared_ptr<LogFile> openFileLogger(const QString& path, std::size_t maxBytes,
                                        std::size_t maxOldFiles, std::string* refusal) {
  try {
    const std::string key = path.toStdString();
    std::shared_ptr<LogFile> known;
    {
      std::lock_guard<ForkSafeMutex> lock(g_filesMutex);
      const auto found = g_files.find(key);
      if (found != g_files.end()) {
        known = found->second.lock();
      }
    }
    // Looked at outside the lock: it takes the file's own.
    if (known && known->stillCurrent()) {
      return known;
    }
    // A file is let go of outside the lock: no lock may end while one is
    // held (fork_safe_mutex.h).
    std::shared_ptr<LogFile> letGo;
    if (known) {
      std::lock_guard<ForkSafeMutex> lock(g_filesMutex);
      const auto found = g_files.find(key);
      if (found != g_files.end() && found->second.lock() == known) {
        g_files.erase(found);
      }
      if (g_kept == known) {
        letGo.swap(g_kept);
      }
    }
    known.reset();
    letGo.reset();
    // Opened outside the lock: a file's own lock is made as it opens, and no
    // lock may be made while one is held (fork_safe_mutex.h).
    std::shared_ptr<LogFile> file = LogFile::open(path, maxBytes, maxOldFiles, refusal);
    if (!file) {
      return nullptr;
    }
    std::shared_ptr<LogFile> replaced = file;  // ends after the lock (see above)
    std::lock_guard<ForkSafeMutex> lock(g_filesMutex);
    std::weak_ptr<LogFile>& entry = g_files[key];
    // Another call may have opened the same file meanwhile: one object per
    // file, so that its writers share one lock.
    if (auto open = entry.lock()) {
      return open;
    }
    entry = file;
    replaced.swap(g_kept);
    // Entries of files no call holds any more go; the map stays small.
    for (auto it = g_files.begin(); it != g_files.end();) {
      it = it->second.expired() ? g_files.erase(it) : std::next(it);
    }
    return file;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zarn::log
