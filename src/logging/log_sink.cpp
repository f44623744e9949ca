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
    if (static_cast<int>(level) >= static_cast<int>(Level::Warn) ||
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
    {
      std::lock_guard<ForkSafeMutex> lock(g_filesMutex);
      const auto found = g_files.find(key);
      if (found != g_files.end()) {
        if (auto open = found->second.lock()) {
          return open;
        }
      }
    }
    // Opened outside the lock: a file's own lock is made as it opens, and no
    // lock may be made while one is held (fork_safe_mutex.h).
    std::shared_ptr<LogFile> file = LogFile::open(path, maxBytes, maxOldFiles, refusal);
    if (!file) {
      return nullptr;
    }
    std::lock_guard<ForkSafeMutex> lock(g_filesMutex);
    std::weak_ptr<LogFile>& entry = g_files[key];
    // Another call may have opened the same file meanwhile: one object per
    // file, so that its writers share one lock.
    if (auto open = entry.lock()) {
      return open;
    }
    entry = file;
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
