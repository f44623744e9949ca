#include "logging/log_sink.h"

#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace zarn::log {

namespace {

thread_local CallLog* t_call = nullptr;

std::mutex g_filesMutex;
std::map<std::string, std::weak_ptr<spdlog::logger>> g_files;

// A line is written by one write() as long as it fits the buffer, so lines
// of processes that share the file do not cut into each other.
constexpr std::size_t kLineBufferBytes = 64 * 1024;

spdlog::file_event_handlers ownerOnlyFiles() {
  spdlog::file_event_handlers handlers;
  handlers.before_open = [](const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      ::close(fd);
    }
  };
  handlers.after_open = [](const std::string& /*path*/, std::FILE* file) {
    const int fd = fileno(file);
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::setvbuf(file, nullptr, _IOFBF, kLineBufferBytes);
  };
  return handlers;
}

}  // namespace

CallLog* currentCall() { return t_call; }

void enterCall(CallLog* call) {
  call->outer = t_call;
  t_call = call;
}

void leaveCall(CallLog* call) {
  if (t_call == call) {
    t_call = call->outer;
  }
}

void writeToSinks(Level level, const QString& text) {
  CallLog* call = t_call;
  if (call == nullptr || !call->file) {
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  try {
    // spdlog's own level filter is open; the level test happened before the
    // line was built. The level name is ours, not spdlog's. The logger's
    // sink has its own lock.
    call->file->info("{:<5} {}", levelName(level),
                     std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  } catch (...) {
    // A log line that cannot be written never fails the call.
  }
}

std::shared_ptr<spdlog::logger> openFileLogger(const QString& path, std::size_t maxBytes,
                                               std::size_t maxOldFiles) {
  const std::string key = path.toStdString();
  std::lock_guard<std::mutex> lock(g_filesMutex);
  if (auto open = g_files[key].lock()) {
    return open;
  }
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(key, maxBytes, maxOldFiles,
                                                                       false, ownerOnlyFiles());
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %v");
    auto logger = std::make_shared<spdlog::logger>("zarn", std::move(sink));
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    g_files[key] = logger;
    // Entries of files no call holds any more go; the map stays small.
    for (auto it = g_files.begin(); it != g_files.end();) {
      it = it->second.expired() ? g_files.erase(it) : std::next(it);
    }
    return logger;
  } catch (...) {
    g_files.erase(key);
    return nullptr;
  }
}

}  // namespace zarn::log
