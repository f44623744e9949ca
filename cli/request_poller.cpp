#include "request_poller.h"

#include <algorithm>

namespace zarn::cli {

PollSchedule::PollSchedule(qint64 firstIntervalMs, qint64 ceilingMs)
    : interval_(std::max<qint64>(1, firstIntervalMs)),
      ceiling_(std::max(ceilingMs, std::max<qint64>(1, firstIntervalMs))) {}

qint64 PollSchedule::nextDelay(qint64 remainingMs) {
  if (remainingMs <= 0) {
    return 0;
  }
  const qint64 delay = std::min(interval_, remainingMs);
  interval_ = std::min(interval_ * 2, ceiling_);
  return delay;
}

}  // namespace zarn::cli
