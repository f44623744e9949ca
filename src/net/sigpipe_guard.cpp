#include "net/sigpipe_guard.h"

#include <pthread.h>

#include <ctime>

namespace zarn {

namespace {

sigset_t pipeOnly() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool pipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() {
  const sigset_t pipe = pipeOnly();
  pthread_sigmask(SIG_BLOCK, &pipe, &previousMask_);
  pendingBefore_ = pipePending();
}

SigpipeGuard::~SigpipeGuard() {
  if (!pendingBefore_ && pipePending()) {
    const sigset_t pipe = pipeOnly();
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace zarn
