#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zarn::test {

// Sets ZARN_LOG_LEVEL to DEBUG while it lives, so that the library's debug
// lines (also those written before the configuration is read) reach the
// log; the previous value comes back when it goes.
class DebugLogLevel {
 public:
  DebugLogLevel() : previous_(qgetenv(kName)), had_(qEnvironmentVariableIsSet(kName)) {
    qputenv(kName, "DEBUG");
  }
  ~DebugLogLevel() {
    if (had_) {
      qputenv(kName, previous_);
    } else {
      qunsetenv(kName);
    }
  }
  DebugLogLevel(const DebugLogLevel&) = delete;
  DebugLogLevel& operator=(const DebugLogLevel&) = delete;

 private:
  static constexpr const char* kName = "ZARN_LOG_LEVEL";
  QByteArray previous_;
  bool had_;
};

}  // namespace zarn::test
