#pragma once

#include <QMap>
#include <QString>
#include <QtGlobal>

namespace zarn::test {

// Every log file of the library in `folder` as one text, the files in the
// order of their dated names ("" when there is none yet). A call that runs
// across midnight writes two files; both are read.
QString libraryLogIn(const QString& folder);

// The log folder is the one ZARN_LOG_DIR names when the object is made (a
// HostHome gives every test its own, so no other test process writes
// there). It remembers where each log file in it ends; appended() gives
// what the library wrote since, in whichever file.
class LogWatch {
 public:
  LogWatch();
  QString folder() const { return folder_; }
  QString appended() const;
  // Everything in the folder, from before the object was made too.
  QString whole() const { return libraryLogIn(folder_); }

 private:
  QString folder_;
  QMap<QString, qint64> start_;  // file name -> size when made
};

}  // namespace zarn::test
