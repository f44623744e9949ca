// Brings up the log of one exported call and takes it down at its end.
#pragma once

#include <QString>
#include <QtGlobal>

#include "logging/log.h"
#include "logging/log_sink.h"

namespace zarn {

// Construction: the call's level from "ZARN_LOG_LEVEL" (INFO when unset or
// unknown), the dated, rotating file "yyyy-MM-dd_zarnlib.log" in the log
// folder (see log_location.h; none when the folder cannot be made, and the
// call goes on), the start-up lines, and Qt's own messages of this thread
// routed into the log while any call runs. Destruction ends the call's log
// and gives the host its Qt message handler back once no call runs.
//
// Level and file belong to this call and this thread: calls on other
// threads log at their own levels, to the same file when it is the same.
class LogHandler {
 public:
  LogHandler();
  ~LogHandler();
  LogHandler(const LogHandler&) = delete;
  LogHandler& operator=(const LogHandler&) = delete;

  void setLevel(log::Level level) { log::setLevel(level); }

  // The file of the last call started on this thread, "" when it had none;
  // valid until the thread's next call.
  static const char* lastFile();

  static constexpr qint64 kRotateAfterBytes = 10000000;
  static constexpr int kKeptOldFiles = 2;

 private:
  log::CallLog call_;
};

}  // namespace zarn
