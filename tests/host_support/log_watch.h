#pragma once

#include <QString>
#include <QtGlobal>

namespace zarn::test {

// The library's log file of today in the folder that ZARN_LOG_DIR names
// (a HostHome sets it).
QString libraryLogPath();

// The whole log file as text ("" when there is none yet).
QString wholeLibraryLog();

// Remembers where the log file ends when it is made; appended() gives what
// the library wrote since.
class LogWatch {
 public:
  LogWatch();
  QString appended() const;

 private:
  qint64 start_ = 0;
};

}  // namespace zarn::test
