// The state behind the line-building front end in log.h: each exported call
// has its own level and file destination, kept per thread (a call runs on
// its caller's thread), so that calls on several threads at once neither
// change each other's level nor mix their lines.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <string>

#include "logging/log.h"
#include "logging/log_file.h"

namespace zarn::log {

struct CallLog {
  Level level = Level::Info;
  // The lowest level also written to stderr; Off for none (log_mirror.h).
  Level mirrorLevel = Level::Off;
  // Shared with the calls that write to the same file at the same time.
  std::shared_ptr<LogFile> file;
  // Lines of this call not yet written to the file (see writeToSinks).
  std::string pending;
  CallLog* outer = nullptr;  // the call this thread was in before, if any
};

// The call log of this thread; null outside an exported call.
CallLog* currentCall();
// Makes `call` the current one of this thread, remembering the outer one.
void enterCall(CallLog* call);
// Restores the call log this thread had before enterCall(call).
void leaveCall(CallLog* call);

// Hands a finished line to the current call's file, if it has one. The
// call holds its lines back and writes them in one block with the next
// error, whenever it is about to wait (a request that keeps it waiting on
// the network, a pause before a retry: flush()), once they fill a few
// kilobytes, and at its end: a write() to a journalling file system costs
// more than the rest of a line, and a signature logs eight. An error is on
// disk at once; a warning with the next block, no later than the call's
// next wait or its end.
void writeToSinks(Level level, const QString& text);
// Writes what the current call holds back for `call`.
void flushPending(CallLog* call);

// The rotating file destination for `path`, opened (appending) on first use
// and shared by the calls that write to it; the file opened last stays open
// for the process's next calls as long as it is still the file under that
// name (LogFile::stillCurrent). Null when it cannot be opened (see
// LogFile::open), with the reason in *refusal when given.
std::shared_ptr<LogFile> openFileLogger(const QString& path, std::size_t maxBytes,
                                        std::size_t maxOldFiles, std::string* refusal = nullptr);

}  // namespace zarn::log
