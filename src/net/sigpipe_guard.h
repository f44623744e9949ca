// Keeps SIGPIPE away from the host while this thread writes to sockets.
//
// libcurl is told not to touch signal handlers (they belong to the host).
// Before 7.88, OpenSSL wrote to libcurl's sockets with write(), so a peer
// that had closed its end raised SIGPIPE on the writing thread, which by
// default ends the process. With such a libcurl the guard blocks the signal
// on the calling thread only and, when it leaves, takes back a SIGPIPE that
// arose while it was held. From 7.88 on every send of libcurl's, OpenSSL's
// included, goes out with MSG_NOSIGNAL, and the guard does nothing (it cost
// four system calls per request).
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
  const bool active_;
  sigset_t previousMask_;
  // A SIGPIPE that was pending before belongs to someone else and stays.
  bool pendingBefore_ = false;
};

}  // namespace zarn
