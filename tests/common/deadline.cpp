/*
 * Keeps a test from hanging on its own code or on a child process. A Deadline runs a watchdog
 * thread that sleeps until the destructor sets the shared flag or the bound passes, while
 * waitForChild sleeps on the child's pidfd and then reaps it.
 */
#include "deadline.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zarn::test {

namespace {

std::string currentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string("(no test)")
                         : std::string(info->test_suite_name()) + '.' + info->name();
}

}  // namespace

Deadline::Deadline(std::chrono::milliseconds bound, std::string what) {
  // The test's name is read in the constructing thread and captured by value, so the watchdog asks
  // gtest for nothing later.
  watchdog_ = std::thread([this, bound, what = std::move(what), test = currentTestName()] {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate keeps a spurious wakeup from ending the wait, and notices a destructor that
    // set done_ first.
    if (changed_.wait_for(lock, bound, [this] { return done_; })) {
      return;
    }
    std::fprintf(stderr, "\n[  FAILED  ] %s: %s did not happen within %lld ms\n", test.c_str(),
                 what.c_str(), static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::_Exit(1);
  });
}

Deadline::~Deadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  watchdog_.join();
}

bool waitForChild(pid_t pid, std::chrono::milliseconds bound, int* status) {
  // A pidfd turns readable when the process ends: no polling loop.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    pollfd entry{pidfd, POLLIN, 0};
    int ready = 0;
    // A signal can interrupt poll, so the time left is computed again for each try: 300 ms into a
    // 1000 ms bound, 700 remain. Past the bound it is held at 0, since a negative timeout would
    // wait forever.
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      ready = poll(&entry, 1, left < 0 ? 0 : static_cast<int>(left));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    ended = ready > 0;
  }
  if (!ended) {
    kill(pid, SIGKILL);
  }
  int reaped = 0;
  while (waitpid(pid, &reaped, 0) < 0 && errno == EINTR) {
  }
  if (status != nullptr) {
    *status = reaped;
  }
  return ended;
}

}  // namespace zarn::test
