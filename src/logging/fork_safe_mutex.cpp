#include "logging/fork_safe_mutex.h"

#include <pthread.h>

#include <new>

namespace zarn {

namespace {

// Writers first: a fork waits for the steps under way, not for every step
// that other threads begin meanwhile.
pthread_rwlock_t g_gate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
thread_local int t_passes = 0;
// Whether the thread that forks took the gate (it cannot while it is in a
// step itself).
bool g_gateTaken = false;

}  // namespace

ForkGatePass::ForkGatePass() {
  if (t_passes++ == 0) {
    pthread_rwlock_rdlock(&g_gate);
  }
}

ForkGatePass::~ForkGatePass() {
  if (--t_passes == 0) {
    pthread_rwlock_unlock(&g_gate);
  }
}

// Every live ForkSafeMutex, ordered by rank (outer first). Plain data with
// constant initialisation: mutexes of other files' static objects register
// before any constructor of this file could have run.
struct ForkSafeMutexList {
  static std::mutex guard;
  static ForkSafeMutex* first;

  static void add(ForkSafeMutex* mutex) {
    std::lock_guard<std::mutex> lock(guard);
    ForkSafeMutex* before = nullptr;
    ForkSafeMutex* at = first;
    while (at != nullptr && static_cast<int>(at->rank_) <= static_cast<int>(mutex->rank_)) {
      before = at;
      at = at->next_;
    }
    mutex->previous_ = before;
    mutex->next_ = at;
    (before != nullptr ? before->next_ : first) = mutex;
    if (at != nullptr) {
      at->previous_ = mutex;
    }
  }

  static void remove(ForkSafeMutex* mutex) {
    std::lock_guard<std::mutex> lock(guard);
    (mutex->previous_ != nullptr ? mutex->previous_->next_ : first) = mutex->next_;
    if (mutex->next_ != nullptr) {
      mutex->next_->previous_ = mutex->previous_;
    }
  }

  // The list stays locked from here until the fork is over, so that no
  // mutex comes or goes meanwhile.
  static void prepare() {
    g_gateTaken = t_passes == 0 && pthread_rwlock_wrlock(&g_gate) == 0;
    guard.lock();
    for (ForkSafeMutex* at = first; at != nullptr; at = at->next_) {
      if (at->atFork_ == ForkSafeMutex::AtFork::Take) {
        at->mutex_.lock();
      }
    }
  }

  static void inParent() {
    ForkSafeMutex* last = first;
    while (last != nullptr && last->next_ != nullptr) {
      last = last->next_;
    }
    for (ForkSafeMutex* at = last; at != nullptr; at = at->previous_) {
      if (at->atFork_ == ForkSafeMutex::AtFork::Take) {
        at->mutex_.unlock();
      }
    }
    guard.unlock();
    if (g_gateTaken) {
      pthread_rwlock_unlock(&g_gate);
    }
  }

  // The child has one thread, this one: every lock is made new, also those
  // that threads the child does not have were holding.
  static void inChild() {
    for (ForkSafeMutex* at = first; at != nullptr; at = at->next_) {
      new (&at->mutex_) std::mutex;
    }
    new (&guard) std::mutex;
    g_gate = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
  }

  static void installHandlers() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(&prepare, &inParent, &inChild); });
  }
};

std::mutex ForkSafeMutexList::guard;
ForkSafeMutex* ForkSafeMutexList::first = nullptr;

ForkSafeMutex::ForkSafeMutex(Rank rank, AtFork atFork) : rank_(rank), atFork_(atFork) {
  ForkSafeMutexList::installHandlers();
  ForkSafeMutexList::add(this);
}

ForkSafeMutex::~ForkSafeMutex() { ForkSafeMutexList::remove(this); }

}  // namespace zarn
