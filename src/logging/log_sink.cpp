#include "logging/log_sink.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <memory>
#include <mutex>

namespace zarn::log {

namespace {

std::mutex g_mutex;
std::shared_ptr<spdlog::logger> g_logger;
bool g_hasFile = false;

}  // namespace

void writeToSinks(Level level, const QString& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_logger) {
    return;
  }
  const QByteArray utf8 = text.toUtf8();
  try {
    // spdlog's own level filter is open; the level test happened before the
    // line was built. The level name is ours, not spdlog's.
    g_logger->info("{:<5} {}", levelName(level),
                   std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  } catch (...) {
    // A log line that cannot be written never fails the call.
  }
}

bool hasFileDestination() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_logger && g_hasFile;
}

bool addFileDestination(const QString& path, std::size_t maxBytes, std::size_t maxOldFiles) {
  std::lock_guard<std::mutex> lock(g_mutex);
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.toStdString(), maxBytes,
                                                                       maxOldFiles);
    if (!g_logger) {
      g_logger = std::make_shared<spdlog::logger>("zarn");
      g_logger->set_level(spdlog::level::trace);
      g_logger->flush_on(spdlog::level::trace);
      g_logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e %v");
    }
    sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %v");
    g_logger->sinks().push_back(std::move(sink));
    g_hasFile = true;
    return true;
  } catch (...) {
    return false;
  }
}

void destroyLogger() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_logger) {
    try {
      g_logger->flush();
    } catch (...) {
    }
  }
  g_logger.reset();
  g_hasFile = false;
}

}  // namespace zarn::log
