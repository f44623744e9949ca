// Waiting for a sign request to leave "pending": how long to pause between
// two looks at it, and the look itself, shared by `request --wait` and
// `sign --wait`.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "library_call.h"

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

struct WaitSettings {
  qint64 timeoutMs = 600 * 1000;  // --wait-timeout
  qint64 firstIntervalMs = 1000;  // --poll-interval
  Duration duration = Duration::Shown;
  bool progress = true;  // the progress line, on a terminal only
};

// Looks at request id until it is no longer pending. A look that fails in a
// way a later one may not (CallOutcome::retryMayHelp: the server down, busy
// or slow) is made again on the same schedule, since the request lives on
// the server whatever the network does meanwhile. Returns the last outcome,
// with the document in result: still pending, or still failing to
// communicate, when settings.timeoutMs ran out. *waitedMs receives the time
// the wait took. Off a terminal, unless --quiet, a line every 30 s on stderr
// says that it still waits.
CallOutcome waitForRequest(const QByteArray& configPath, const QString& id,
                           const WaitSettings& settings, LibraryText* result, qint64* waitedMs);

// For a wait that did not end in a signature: "request ID is still pending
// after 600.0 s", "gave up on request ID after 600.0 s of failing to reach
// the server" or "stopped waiting for request ID after 2.0 s", each with the
// command that resumes the wait; "" after a success. waitedMs is the time
// the wait took.
QString waitEndText(const CallOutcome& outcome, const QString& id, qint64 waitedMs);

}  // namespace zarn::cli
