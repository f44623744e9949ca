#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zarn::test {

// Bounds a wait that nothing else bounds: a call that waits on a server, a
// thread, a child process. When the object still lives after `bound`, the
// test process ends at once with a line naming the test and what did not
// happen, instead of hanging until CTest's timeout kills it minutes later.
// Nothing after a hung wait could run safely anyway: the waiting code still
// holds the test's objects.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds bound, std::string what);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread watchdog_;
};

// Waits for a child process, at most `bound`. A child that has not ended by
// then is killed and reaped, and false is returned; `status` is waitpid's.
bool waitForChild(pid_t pid, std::chrono::milliseconds bound, int* status);

}  // namespace zarn::test
