// Keeps SIGPIPE away from the host while this thread writes to sockets.
//
// libcurl is told not to touch signal handlers (they belong to the host),
// but OpenSSL writes to its sockets with write(), so a peer that has closed
// its end raises SIGPIPE on the writing thread, which by default ends the
// process. The guard blocks the signal on the calling thread only and, when
// it leaves, takes back a SIGPIPE that arose while it was held.
#pragma once

#include <signal.h>

namespace zarn {

class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t previousMask_;
  // A SIGPIPE that was pending before belongs to someone else and stays.
  bool pendingBefore_ = false;
};

}  // namespace zarn
