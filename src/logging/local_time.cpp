#include "logging/local_time.h"

#include <mutex>

#include "logging/fork_safe_mutex.h"

namespace zarn {

namespace {

// The innermost lock: taken while log files' and other locks are held.
ForkSafeMutex g_localTimeMutex{ForkSafeMutex::Rank::Leaf};

}  // namespace

bool localTimeOf(std::time_t moment, std::tm* out) {
  std::lock_guard<ForkSafeMutex> lock(g_localTimeMutex);
  return ::localtime_r(&moment, out) != nullptr;
}

}  // namespace zarn
