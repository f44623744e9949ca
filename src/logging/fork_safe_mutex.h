// A mutex that a child made with fork() finds free.
//
// fork() copies only the thread that calls it: a lock that another thread
// held at that moment stays held in the child for good, and the child's
// first call that needs it never returns. Every mutex of the library is a
// ForkSafeMutex, and one set of fork handlers takes them all before the
// fork (so that what they guard is whole in the child, not half-changed)
// and frees them again on both sides.
//
// Locks held across waits on the network (a login) are not taken at the
// fork, which would make the host's fork() wait for a server; they are
// made new in the child instead: nothing they guard is left half-changed.
//
// The handlers take the locks rank by rank, the outer rank first, so the
// code takes locks in rising rank only: never one while it holds a lock of
// the same or a higher rank. Nor may it make or destroy a ForkSafeMutex
// while it holds one (the handlers' list has a lock of its own).
#pragma once

#include <mutex>

namespace zarn {

class ForkSafeMutex {
 public:
  enum class Rank : int {
    // Held while a log line is written or another lock is taken.
    Outer = 0,
    // Held briefly; only a leaf lock may be taken meanwhile.
    Inner = 1,
    // Held for a moment; nothing else is locked meanwhile.
    Leaf = 2,
  };
  enum class AtFork {
    Take,   // taken before the fork, freed after it
    Renew,  // left alone before the fork, made new in the child
  };

  explicit ForkSafeMutex(Rank rank = Rank::Inner, AtFork atFork = AtFork::Take);
  ~ForkSafeMutex();
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }

 private:
  friend struct ForkSafeMutexList;
  std::mutex mutex_;
  const Rank rank_;
  const AtFork atFork_;
  ForkSafeMutex* previous_ = nullptr;
  ForkSafeMutex* next_ = nullptr;
};

// A step of work inside a library that keeps locks of its own and has no
// fork handlers for them (OpenSSL: its random generator and its provider
// store, taken inside TLS handshakes and signature checks): a fork() waits
// until no thread of this library is in such a step, so that the child
// finds those locks free. A pass is held only for steps that do not wait
// (never across a wait on the network), and is taken before any
// ForkSafeMutex, never while one is held. Passes nest on one thread.
class ForkGatePass {
 public:
  ForkGatePass();
  ~ForkGatePass();
  ForkGatePass(const ForkGatePass&) = delete;
  ForkGatePass& operator=(const ForkGatePass&) = delete;
};

}  // namespace zarn
