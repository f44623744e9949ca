#include "module_log.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "never_destroyed.h"

namespace zarn::catalogue {

namespace {

NeverDestroyed<std::mutex> mutex;

thread_local std::string lastError;

std::mutex& logMutex() { return mutex.get(); }

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Warning:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
  }
  return "ERROR";
}

std::string timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03ld", now.tv_nsec / 1000000L);
  return text;
}

}  // namespace

void logLine(LogLevel level, const std::string& text) {
  if (level == LogLevel::Error) lastError = text;
  const char* path = std::getenv("ZARN_PKCS11_LOG");
  const bool toFile = path != nullptr && *path != '\0';
  if (!toFile && level == LogLevel::Info) return;
  const std::string line = timestamp() + " zarn-pkcs11[" + std::to_string(getpid()) + "] " +
                           levelName(level) + " " + text + "\n";
  std::lock_guard<std::mutex> lock(logMutex());
  // Opened per line: lines are few, and a file removed or rotated meanwhile
  // is simply made again.
  std::FILE* out = toFile ? std::fopen(path, "ae") : stderr;
  if (out == nullptr) out = stderr;
  std::fwrite(line.data(), 1, line.size(), out);
  if (out != stderr) {
    std::fclose(out);
  } else {
    std::fflush(stderr);
  }
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string takeLastError() {
  std::string text;
  text.swap(lastError);
  return text;
}

void lockLogForFork() { logMutex().lock(); }
void unlockLogAfterFork() { logMutex().unlock(); }

}  // namespace zarn::catalogue
