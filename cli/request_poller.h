// How long to wait between two looks at a pending sign request.
#pragma once

#include <QtGlobal>

namespace zarn::cli {

// Starts at the first interval and doubles up to the ceiling, so that a quick
// approval is noticed quickly while a long screening does not hammer the
// server. Never waits past the deadline.
class PollSchedule {
 public:
  PollSchedule(qint64 firstIntervalMs, qint64 ceilingMs);

  // The wait before the next look, at most remainingMs; 0 when the time is up.
  qint64 nextDelay(qint64 remainingMs);

 private:
  qint64 interval_;
  qint64 ceiling_;
};

}  // namespace zarn::cli
