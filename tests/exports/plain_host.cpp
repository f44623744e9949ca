// A host that uses nothing but the C library around its calls, as a C
// program does: it sets a German locale of its own, installs a signal
// handler, and checks that its locale, current directory, signal handlers
// and mask and environment are the same after the library's calls.
//
//   exports_plain_host CONFIG GUID
// Exit status: 0 all kept, 1 something changed (told on stderr), 2 a call
// failed, 77 no de_DE.UTF-8 locale.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zarnlib.h"

// Process-wide state is captured as plain strings and integers before and after three library
// calls, and the two snapshots are compared field by field. The locale and the SIGUSR1 handler
// must be set before the first snapshot, so that they count as the host's own state. Two calls are
// expected to succeed and one to fail, which covers the error path as well. An unexpected call
// status outranks a changed state in the exit status.
extern char** environ;

namespace {

struct HostState {
  std::string locale;
  std::string number;
  std::string directory;
  std::vector<std::string> environment;
  std::vector<std::string> signalActions;
  std::vector<int> mask;
};

HostState capture() {
  HostState state;
  // A null locale only queries. The text is copied at once because a later setlocale call may
  // overwrite it.
  state.locale = std::setlocale(LC_ALL, nullptr);
  char text[64];
  // Covers printing and parsing: with a decimal comma this gives "1,25 1,5", while in the C locale
  // strtod stops at the comma and the text is "1.25 1".
  std::snprintf(text, sizeof text, "%.2f %g", 1.25, std::strtod("1,5", nullptr));
  state.number = text;
  char directory[4096];
  state.directory = getcwd(directory, sizeof directory) != nullptr ? directory : "?";
  for (char** entry = environ; *entry != nullptr; ++entry) state.environment.emplace_back(*entry);
  // Sorted so that a mere reordering of environ does not count as a change.
  std::sort(state.environment.begin(), state.environment.end());
  sigset_t mask;
  sigemptyset(&mask);
  // With a null new set the mask is only read, and SIG_SETMASK has no effect.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction action {};
    char line[96];
    if (sigaction(signal, nullptr, &action) == 0) {
      std::snprintf(line, sizeof line, "%d %p %d", signal,
                    reinterpret_cast<void*>(action.sa_handler), action.sa_flags);
    } else {
      // A signal whose action cannot be read still gets an entry, so index i stands for signal i +
      // 1 in both vectors.
      std::snprintf(line, sizeof line, "%d -", signal);
    }
    state.signalActions.emplace_back(line);
    state.mask.push_back(sigismember(&mask, signal));
  }
  return state;
}

void onUser1(int) {}

template <typename T>
bool same(const char* what, const T& before, const T& after) {
  if (before == after) return true;
  std::fprintf(stderr, "plain host: %s changed\n", what);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) return 77;
  struct sigaction action {};
  action.sa_handler = onUser1;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
  const HostState before = capture();
  if (before.number != "1,25 1,5") {
    std::fprintf(stderr, "plain host: the German locale prints %s\n", before.number.c_str());
    return 1;
  }

  const char* config = argv[1];
  int code = -1;
  char* identity = nullptr;
  const int identityStatus = ZARN::get_identity(config, &identity, &code);
  delete[] identity;
  const unsigned char data[] = "plain host";
  // Leaves out the terminating zero: 11 - 1 = 10 bytes.
  const unsigned int length = sizeof data - 1;
  char* result = nullptr;
  const int signStatus = ZARN::sign_binary(config, argv[2], "", "", data, &length, &result,
                                           "plain.bin", &length, &code);
  delete[] result;
  char* none = nullptr;
  const int failedStatus = ZARN::get_identity("no-such.ini", &none, &code);

  const HostState after = capture();
  // same() stands left of && from here on, so each comparison runs and reports its change even
  // after an earlier one failed.
  bool kept = same("the locale", before.locale, after.locale);
  kept = same("number formatting", before.number, after.number) && kept;
  kept = same("the current directory", before.directory, after.directory) && kept;
  kept = same("the environment", before.environment, after.environment) && kept;
  kept = same("a signal handler", before.signalActions, after.signalActions) && kept;
  kept = same("the signal mask", before.mask, after.mask) && kept;
  if (identityStatus != 0 || signStatus != 0 || failedStatus != 1) {
    std::fprintf(stderr, "plain host: calls gave %d %d %d\n", identityStatus, signStatus,
                 failedStatus);
    return 2;
  }
  return kept ? 0 : 1;
}
