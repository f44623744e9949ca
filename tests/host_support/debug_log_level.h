#pragma once

#include "scoped_variable.h"

namespace zarn::test {

// Sets ZARN_LOG_LEVEL to DEBUG (or another level) while it lives, so that
// the library's detailed lines (also those written before the configuration
// is read) reach the log; the previous value comes back when it goes.
class DebugLogLevel {
 public:
  explicit DebugLogLevel(const char* level = "DEBUG") : level_("ZARN_LOG_LEVEL", level) {}

 private:
  ScopedVariable level_;
};

}  // namespace zarn::test
