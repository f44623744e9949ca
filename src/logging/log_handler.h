// Brings up the process-wide log for one exported call and takes it down at
// the end of the call.
#pragma once

#include <QString>
#include <QtGlobal>

#include "core/return_code.h"
#include "logging/log.h"

namespace zarn {

// Construction: level from "ZARN_LOG_LEVEL" (INFO when unset or unknown), the
// dated, rotating file "logs/zarn/yyyy-MM-dd_zarnlib.log" under the current
// directory (unless a file destination exists already), the start-up lines,
// and Qt's own messages routed into the log for the duration of the call.
// Destruction drops the destinations and restores the host's Qt message
// handler.
class LogHandler {
 public:
  LogHandler();
  ~LogHandler();
  LogHandler(const LogHandler&) = delete;
  LogHandler& operator=(const LogHandler&) = delete;

  void setLevel(log::Level level) { log::setLevel(level); }
  ReturnCode setLevelByName(const QString& name) { return log::setLevelByName(name); }

  static constexpr qint64 kRotateAfterBytes = 10000000;
  static constexpr int kKeptOldFiles = 2;

 private:
  QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace zarn
