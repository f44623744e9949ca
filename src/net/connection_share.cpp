#include "net/connection_share.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "net/multi_handle.h"
#include "net/sigpipe_guard.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::duration kDefaultIdleTime = std::chrono::seconds(60);
// Room for the connections of many calls at once in the share: a multi
// handle's limit applies to the share's cache.
constexpr long kMaxCachedConnections = 64;

// One share and the locks its data kinds are guarded by. A share made after
// a fork gets new locks: the old ones may be held by threads that the child
// does not have.
struct SharedHandle {
  CURLSH* curl = nullptr;
  std::mutex locks[CURL_LOCK_DATA_LAST];
};

void lockData(CURL* /*easy*/, curl_lock_data data, curl_lock_access /*access*/, void* user) {
  static_cast<SharedHandle*>(user)->locks[data].lock();
}

void unlockData(CURL* /*easy*/, curl_lock_data data, void* user) {
  static_cast<SharedHandle*>(user)->locks[data].unlock();
}

SharedHandle* makeShare() {
  auto* shared = new SharedHandle;
  shared->curl = curl_share_init();
  if (shared->curl == nullptr) {
    delete shared;
    return nullptr;
  }
  curl_share_setopt(shared->curl, CURLSHOPT_LOCKFUNC, &lockData);
  curl_share_setopt(shared->curl, CURLSHOPT_UNLOCKFUNC, &unlockData);
  curl_share_setopt(shared->curl, CURLSHOPT_USERDATA, shared);
  curl_share_setopt(shared->curl, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(shared->curl, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(shared->curl, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  return shared;
}

// What a forked child left of its parent's share (see abandonLocked):
// reachable from a global for as long as the process lives.
struct Abandoned {
  std::condition_variable* wake;
  SharedHandle* shared;
  std::thread* reaper;
  std::vector<CURLM*> multis;
};
std::vector<Abandoned>* g_abandoned = nullptr;

class ShareRegistry;
// Set while the registry exists, for the fork handlers, which stay
// registered for as long as the library is loaded.
ShareRegistry* g_registry = nullptr;

class ShareRegistry {
 public:
  static ShareRegistry& instance() {
    // Made after curl_global_init, and with it OpenSSL, has run: destroyed
    // before OpenSSL's own exit handler, so the connections can still say
    // goodbye over TLS.
    static ShareRegistry registry;
    return registry;
  }

  // The share (null when none can be made) and a multi handle for the call.
  std::pair<CURLSH*, CURLM*> acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    forgetForeignLocked();
    if (unloading_) {
      return {nullptr, nullptr};
    }
    joinFinishedReaper(lock);
    CURLM* multi = takeMulti();
    if (shared_ == nullptr) {
      shared_ = makeShare();
      if (shared_ == nullptr) {
        return {nullptr, multi};
      }
      owner_ = getpid();
    }
    ++users_;
    startReaper();
    return {shared_->curl, multi};
  }

  void release(bool usedShare, CURLM* multi) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (multi != nullptr) {
      if (unloading_ || owner_ != getpid()) {
        freeMultiHandle(multi);
      } else {
        idleMultis_.push_back(multi);
      }
    }
    // The helper is not woken: it wakes by itself at the end of an idle
    // period and looks again (a wake-up per call cost a context switch on
    // another processor every time).
    if (usedShare && users_ > 0 && --users_ == 0) {
      idleSince_ = Clock::now();
    }
  }

  void setIdleTime(Clock::duration idle) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_ = idle;
    wake_->notify_all();
  }

  bool waitUntilClosed(Clock::duration timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_->wait_for(lock, timeout, [this] { return shared_ == nullptr; });
  }

  static void beforeFork() {
    if (g_registry != nullptr) g_registry->mutex_.lock();
  }
  static void afterForkInParent() {
    if (g_registry != nullptr) g_registry->mutex_.unlock();
  }
  static void afterForkInChild() {
    if (g_registry != nullptr) {
      g_registry->abandonLocked();
      g_registry->mutex_.unlock();
    }
  }

 private:
  ShareRegistry() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    g_registry = this;
    pthread_atfork(&ShareRegistry::beforeFork, &ShareRegistry::afterForkInParent,
                   &ShareRegistry::afterForkInChild);
  }

  ~ShareRegistry() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A child that never called since a fork the handlers did not see has
    // no helper thread to wait for, whatever the parent had.
    forgetForeignLocked();
    unloading_ = true;
    wake_->notify_all();
    std::thread* reaper = reaper_;
    reaper_ = nullptr;
    lock.unlock();
    if (reaper != nullptr) {
      reaper->join();
      delete reaper;
    }
    lock.lock();
    // A call still running on another thread keeps the share; the process
    // is ending anyway.
    if (owner_ == getpid() || owner_ == 0) {
      const SigpipeGuard guard;
      freeIdleMultisLocked();
    }
    if (users_ == 0 && owner_ == getpid()) {
      closeLocked();
    }
    g_registry = nullptr;
    lock.unlock();
    if (users_ == 0) {
      delete wake_;
    }
  }

  void forgetForeignLocked() {
    if (owner_ != 0 && owner_ != getpid()) {
      abandonLocked();
    }
  }

  void freeIdleMultisLocked() {
    for (CURLM* multi : idleMultis_) {
      freeMultiHandle(multi);
    }
    idleMultis_.clear();
  }

  // The parent's share, its locks and its helper thread are the parent's:
  // the child forgets them without touching them (their memory is left).
  void abandonLocked() {
    // Kept where they can be found, never freed: they are the parent's, and
    // a leak checker at the child's exit must not take them for its leaks.
    if (g_abandoned == nullptr) {
      g_abandoned = new std::vector<Abandoned>;
    }
    g_abandoned->push_back({wake_, shared_, reaper_, std::move(idleMultis_)});
    wake_ = new std::condition_variable;
    idleMultis_ = std::vector<CURLM*>();
    shared_ = nullptr;
    users_ = 0;
    reaper_ = nullptr;
    reaperRunning_ = false;
    owner_ = 0;
  }

  void closeLocked() {
    if (shared_ == nullptr) {
      return;
    }
    const SigpipeGuard guard;
    if (curl_share_cleanup(shared_->curl) != CURLSHE_OK) {
      return;  // still attached to a handle; tried again later
    }
    delete shared_;
    shared_ = nullptr;
    wake_->notify_all();
  }

  CURLM* takeMulti() {
    if (!idleMultis_.empty()) {
      CURLM* multi = idleMultis_.back();
      idleMultis_.pop_back();
      return multi;
    }
    return makeMultiHandle(kMaxCachedConnections);
  }

  // A helper thread that has ended is joined outside the lock, which it may
  // still be leaving.
  void joinFinishedReaper(std::unique_lock<std::mutex>& lock) {
    if (reaper_ == nullptr || reaperRunning_) {
      return;
    }
    std::thread* finished = reaper_;
    reaper_ = nullptr;
    lock.unlock();
    finished->join();
    delete finished;
    lock.lock();
  }

  void startReaper() {
    if (reaperRunning_ || reaper_ != nullptr) {
      return;
    }
    // The helper takes no signal: the host's handlers must run on the host's
    // threads. It inherits the mask in force when it is made.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
      reaper_ = new std::thread([this] { reap(); });
      reaperRunning_ = true;
    } catch (const std::exception&) {
      // Without the helper the connections are closed at unload.
      reaper_ = nullptr;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }

  // Closes the share once it has been unused for a whole idle period. The
  // helper sleeps for a period at a time and then looks at when the share
  // was last let go, so it still closes one period after that, as if it had
  // been told at each release.
  void reap() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!unloading_ && shared_ != nullptr) {
      if (users_ > 0) {
        wake_->wait_for(lock, idle_);
        continue;
      }
      const Clock::time_point deadline = idleSince_ + idle_;
      if (Clock::now() >= deadline) {
        // Nothing of the library stays open in an idle process: the multi
        // handles (each with its socket pair) go with the connections.
        freeIdleMultisLocked();
        closeLocked();
        if (shared_ != nullptr) {
          // Not closable yet: look again after another idle period.
          idleSince_ = Clock::now();
        }
        continue;
      }
      wake_->wait_until(lock, deadline);
    }
    reaperRunning_ = false;
  }

  std::mutex mutex_;
  // A pointer so that a forked child can replace it: the parent's helper
  // thread may have been waiting on it, and a condition variable with a
  // waiter that the child does not have can never be signalled there.
  std::condition_variable* wake_ = new std::condition_variable;
  SharedHandle* shared_ = nullptr;
  pid_t owner_ = 0;
  int users_ = 0;
  Clock::time_point idleSince_ = Clock::now();
  Clock::duration idle_ = kDefaultIdleTime;
  std::thread* reaper_ = nullptr;
  bool reaperRunning_ = false;
  bool unloading_ = false;
  // Multi handles of calls that ended, for the next calls.
  std::vector<CURLM*> idleMultis_;
};

}  // namespace

ConnectionShare::Lease::~Lease() { release(); }

ConnectionShare::Lease::Lease(Lease&& other) noexcept
    : handle_(other.handle_), multi_(other.multi_) {
  other.handle_ = nullptr;
  other.multi_ = nullptr;
}

ConnectionShare::Lease& ConnectionShare::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = other.handle_;
    multi_ = other.multi_;
    other.handle_ = nullptr;
    other.multi_ = nullptr;
  }
  return *this;
}

void ConnectionShare::Lease::release() {
  if (handle_ != nullptr || multi_ != nullptr) {
    ShareRegistry::instance().release(handle_ != nullptr, multi_);
    handle_ = nullptr;
    multi_ = nullptr;
  }
}

ConnectionShare::Lease ConnectionShare::acquire() {
  const auto [share, multi] = ShareRegistry::instance().acquire();
  return Lease(share, multi);
}

void ConnectionShare::setIdleTimeForTesting(std::chrono::milliseconds idle) {
  ShareRegistry::instance().setIdleTime(idle.count() < 0 ? kDefaultIdleTime
                                                         : Clock::duration(idle));
}

bool ConnectionShare::waitUntilClosedForTesting(std::chrono::milliseconds timeout) {
  return ShareRegistry::instance().waitUntilClosed(timeout);
}

}  // namespace zarn
