// The cause of the calling thread's last failed call, for hosts that want to
// show it without reading a log file.
//
// While an exported call runs, the first ERROR or FATAL line written on its
// thread is kept (whatever the log level, so a host that turned logging off
// still learns why a call failed), together with the first "message" a
// server sent with a failure and the first warning noted as an explanation
// (noteCallWarning). When the call finishes, a failure leaves them joined on
// one line, "<line>; server message: <message>; warning: <warning>", each
// part only when there is one; a success leaves "". Everything is
// thread-local and needs no lock: calls on other threads never see or change
// it.
//
// The text is built only from log lines and server messages, which by the
// rules of the log never carry a secret.
#pragma once

#include <QString>

#include "logging/failure_kind.h"
#include "logging/log.h"

namespace zarn::log {

// Starts recording for a new call on this thread; the previous call's text
// is cleared.
void beginCallError();

// Offers a line to the record of the current call.
void recordCallErrorLine(Level level, const QString& text);

// True while the current call on this thread has no error line yet: such a
// line is then built even below the log level.
bool callErrorWanted();

// What the server said about a failed request; the first one of a call is kept.
void noteServerMessage(const QString& message);

// A warning that can explain why a call fails (it ran without a setting it
// needed: a web API definition entry that reads empty). Ordinary warnings do
// not join the text; of these the first one of a call does.
void noteCallWarning(const QString& warning);

// While one lives on this thread, error lines are no cause of the call: for
// errors a call goes on from (a web API definition that cannot be loaded
// leaves every path empty, and a warning says so when it matters).
class NotACause {
 public:
  NotACause();
  ~NotACause();
  NotACause(const NotACause&) = delete;
  NotACause& operator=(const NotACause&) = delete;
};

// The kind of the current request's failure, as the network layer sees it:
// each request notes its outcome (None when it succeeded), so the note
// always belongs to the request that failed last. Cleared when a call begins.
void noteFailureKind(FailureKind kind);
FailureKind notedFailureKind();

// Ends the call: for a failure the recorded cause (or `fallback` when no error
// line was written) and its kind, for a success "" and FailureKind::None.
void endCallError(bool failed, const char* fallback, FailureKind kind = FailureKind::Local);

// The text of the last finished call on this thread: "" when it succeeded or
// no call was made. Valid until this thread's next call.
const char* lastCallError();

// The kind of the last finished call on this thread (None when it succeeded
// or no call was made).
FailureKind lastCallErrorKind();

}  // namespace zarn::log
