#include "logging/log_mirror.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace zarn::log {

namespace {

bool pipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

// stderr may be a pipe whose reader has gone (`zarn ... 2>&1 | head`): the
// signal is held on this thread while writing and a SIGPIPE raised by our
// write is taken back, so that the host decides nothing of it.
void writeWithoutSigpipe(const QByteArray& bytes) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe, &previous);
  const bool pendingBefore = pipePending();
  const char* data = bytes.constData();
  auto left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!pendingBefore && pipePending()) {
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace

Level mirrorLevelFromEnvironment(bool* invalid) {
  *invalid = false;
  const char* value = secure_getenv("ZARN_LOG_STDERR");
  if (value == nullptr || *value == '\0') {
    return Level::Off;
  }
  for (int i = 0; i < kLevelCount; ++i) {
    const auto level = static_cast<Level>(i);
    if (qstrcmp(value, levelName(level)) == 0) {
      return level;
    }
  }
  *invalid = true;
  return Level::Off;
}

void writeToStderr(Level level, const QString& text) {
  try {
    QByteArray line = QByteArrayLiteral("zarnlib: ");
    line += levelName(level);
    line += ' ';
    line += text.toUtf8();
    line += '\n';
    writeWithoutSigpipe(line);
  } catch (...) {
    // A mirrored line never fails the call.
  }
}

}  // namespace zarn::log
