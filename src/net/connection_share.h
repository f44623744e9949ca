// The process-wide libcurl share: open connections, TLS sessions and DNS
// answers that the transfers of every call reuse, so that the second call of
// a process (and the second request of a call) skips the TCP and TLS
// handshakes.
//
// The share is made on first use and guarded by one mutex per kind of data,
// so that calls on several threads use it at once. When no call has used it
// for a while (60 s), its connections are closed by a helper thread that
// exists only while the share does; they are also closed when the library
// is unloaded. A child made with fork() never touches its parent's share: it
// starts with none, and the parent's sockets are left to the parent.
#pragma once

#include <curl/curl.h>

#include <chrono>

namespace zarn {

class ConnectionShare {
 public:
  // One call's hold on the share, with a multi handle to drive its
  // transfers. Easy handles that use handle() must be cleaned up, and taken
  // off multi(), before the lease ends. handle() is null when no share could
  // be made; the transfers then simply work without reuse. multi() is null
  // when none could be made.
  //
  // Multi handles are kept for later calls rather than cleaned up, because
  // libcurl (7.88) ignores SIGPIPE process-wide for a moment while it cleans
  // one up, whatever CURLOPT_NOSIGNAL says: a host's signal disposition must
  // not flicker with every call. They go at unload.
  class Lease {
   public:
    Lease() = default;
    ~Lease();
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURLSH* handle() const { return handle_; }
    CURLM* multi() const { return multi_; }

   private:
    friend class ConnectionShare;
    Lease(CURLSH* handle, CURLM* multi) : handle_(handle), multi_(multi) {}
    void release();
    CURLSH* handle_ = nullptr;
    CURLM* multi_ = nullptr;
  };

  static Lease acquire();

  // Tests only: how long the share may stay unused before its connections
  // are closed (a negative value restores the default), and a wait, bounded
  // by `timeout`, until no share is open; true when none is.
  static void setIdleTimeForTesting(std::chrono::milliseconds idle);
  static bool waitUntilClosedForTesting(std::chrono::milliseconds timeout);
};

}  // namespace zarn
