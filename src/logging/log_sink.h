// The state behind the line-building front end in log.h: each exported call
// has its own level and file destination, kept per thread (a call runs on
// its caller's thread), so that calls on several threads at once neither
// change each other's level nor mix their lines. Only the logging module
// sees spdlog.
#pragma once

#include <QString>
#include <cstddef>
#include <memory>

#include "logging/log.h"

namespace spdlog {
class logger;
}

namespace zarn::log {

struct CallLog {
  Level level = Level::Info;
  // The lowest level also written to stderr; Off for none (log_mirror.h).
  Level mirrorLevel = Level::Off;
  // Shared with the calls that write to the same file at the same time.
  std::shared_ptr<spdlog::logger> file;
  CallLog* outer = nullptr;  // the call this thread was in before, if any
};

// The call log of this thread; null outside an exported call.
CallLog* currentCall();
// Makes `call` the current one of this thread, remembering the outer one.
void enterCall(CallLog* call);
// Restores the call log this thread had before enterCall(call).
void leaveCall(CallLog* call);

// Writes a finished line to the current call's file, if it has one.
void writeToSinks(Level level, const QString& text);

// The rotating file destination for `path`, opened (appending) on first use
// and shared until the last call holding it lets go; null when it cannot be
// opened. New files are made owner-only.
std::shared_ptr<spdlog::logger> openFileLogger(const QString& path, std::size_t maxBytes,
                                               std::size_t maxOldFiles);

}  // namespace zarn::log
