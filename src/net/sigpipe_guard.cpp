#include "net/sigpipe_guard.h"

#include <curl/curl.h>
#include <pthread.h>

#include <cstring>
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

// libcurl 7.88 gives OpenSSL a socket BIO of its own, which sends with
// MSG_NOSIGNAL like the rest of libcurl: a closed peer then only fails the
// send. Older libcurl let OpenSSL write() to the socket itself.
bool sendsRaiseSigpipe() {
  static const bool raise = [] {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info == nullptr || info->version_num < 0x075800 || info->ssl_version == nullptr ||
           std::strncmp(info->ssl_version, "OpenSSL/", 8) != 0;
  }();
  return raise;
}

}  // namespace

SigpipeGuard::SigpipeGuard() : active_(sendsRaiseSigpipe()) {
  if (!active_) {
    return;
  }
  const sigset_t pipe = pipeOnly();
  pthread_sigmask(SIG_BLOCK, &pipe, &previousMask_);
  pendingBefore_ = pipePending();
}

SigpipeGuard::~SigpipeGuard() {
  if (!active_) {
    return;
  }
  if (!pendingBefore_ && pipePending()) {
    const sigset_t pipe = pipeOnly();
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

}  // namespace zarn
