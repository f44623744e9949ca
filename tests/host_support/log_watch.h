#pragma once

#include <QString>
#include <QtGlobal>

namespace zarn::test {

// The library's log file of today, under the host executable's directory.
QString libraryLogPath();

// The whole log file as text ("" when there is none yet).
QString wholeLibraryLog();

// Remembers where the log file ends when it is made; appended() gives what
// the library wrote since. Other test processes may append to the same file
// at the same time, so look for your lines in it rather than comparing it
// whole.
class LogWatch {
 public:
  LogWatch();
  QString appended() const;

 private:
  qint64 start_ = 0;
};

}  // namespace zarn::test
