#include "password_prompt.h"

#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "library_call.h"

namespace zarn::cli {

namespace {

// Long enough for any passphrase; a runaway pipe must not grow the buffer.
constexpr std::size_t kMaxPasswordLength = 4096;

// The terminal settings to put back should the user interrupt the prompt;
// without this an interrupted prompt leaves the shell without echo.
struct termios g_savedTerminal;
volatile sig_atomic_t g_echoDisabled = 0;

extern "C" void restoreTerminalAndReraise(int signalNumber) {
  if (g_echoDisabled != 0) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

enum class LineRead { Read, Nothing, TooLong };

// Reads byte by byte straight into the secret: stdio would keep a second copy
// of the password in its buffer that nobody wipes.
LineRead readLine(std::string* line) {
  // Avoid reallocation, which would leave unwiped copies on the heap.
  line->reserve(kMaxPasswordLength);
  char c = 0;
  bool any = false;
  while (true) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return LineRead::Nothing;
    }
    if (n == 0) {
      return any ? LineRead::Read : LineRead::Nothing;
    }
    any = true;
    if (c == '\n') {
      break;
    }
    if (line->size() >= kMaxPasswordLength - 1) {
      c = 0;
      return LineRead::TooLong;
    }
    line->push_back(c);
  }
  if (!line->empty() && line->back() == '\r') {
    line->pop_back();
  }
  c = 0;
  return LineRead::Read;
}

}  // namespace

Secret::~Secret() { explicit_bzero(text_.data(), text_.capacity()); }

bool readPassword(const QString& prompt, Secret* secret) {
  LineRead read = LineRead::Nothing;
  if (isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
    std::fprintf(stderr, "%s", prompt.toLocal8Bit().constData());
    std::fflush(stderr);
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    struct sigaction action {};
    action.sa_handler = restoreTerminalAndReraise;
    struct sigaction oldInt {
    }, oldTerm{}, oldHup{};
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    sigaction(SIGHUP, &action, &oldHup);
    g_echoDisabled = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    read = readLine(&secret->text());
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoDisabled = 0;
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
  } else {
    read = readLine(&secret->text());
  }
  if (read == LineRead::TooLong) {
    reportError(QStringLiteral("the password on standard input is too long: at most %1 bytes")
                    .arg(kMaxPasswordLength - 1));
    return false;
  }
  if (read != LineRead::Read || secret->empty()) {
    reportError(QStringLiteral("no password given on standard input"));
    return false;
  }
  return true;
}

}  // namespace zarn::cli
