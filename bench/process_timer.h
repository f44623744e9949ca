// Wall-clock and CPU time of whole processes: the program started, run to
// its end and waited for, output kept. One process at a time: the CPU time
// is what the children reaped during the run used.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zarn::bench {

struct ProcessRun {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the process (and its children)
  int exitCode = -1;
  bool ok = false;    // started, ended normally, exit code 0
  QByteArray output;  // standard output
  QByteArray errors;  // standard error
};

ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment);

}  // namespace zarn::bench
