#include "module_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

// The log file named by ZARN_PKCS11_LOG, for appending: never through a
// link (one planted in its place would have lines appended to whatever it
// leads to), never blocking on a FIFO, only a regular file of the effective
// user, made owner-only. -1 when there is none such.
int openLogFile(const char* path) {
  int fd = -1;
  do {
    fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      ((info.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void logLine(LogLevel level, const std::string& text) {
  if (level == LogLevel::Error) lastError = text;
  // Not steered by the caller's environment in a setuid or setgid host.
  const char* path = secure_getenv("ZARN_PKCS11_LOG");
  const bool toFile = path != nullptr && *path != '\0';
  if (!toFile && level == LogLevel::Info) return;
  const std::string line = timestamp() + " zarn-pkcs11[" + std::to_string(getpid()) + "] " +
                           levelName(level) + " " + text + "\n";
  std::lock_guard<std::mutex> lock(logMutex());
  // Opened per line: lines are few, and a file removed or rotated meanwhile
  // is simply made again. Lines that cannot go to the file go to stderr.
  const int fd = toFile ? openLogFile(path) : -1;
  if (fd >= 0) {
    writeAll(fd, line);
    close(fd);
    return;
  }
  std::fflush(stderr);
  writeAll(STDERR_FILENO, line);
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      // Written as an escape: an ESC would reach a terminal that shows
      // stderr as a control sequence (setting its title, say).
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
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
