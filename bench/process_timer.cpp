#include "process_timer.h"

#include <QProcess>
#include <chrono>

namespace zarn::bench {

ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment) {
  ProcessRun run;
  QProcess process;
  process.setProcessEnvironment(environment);
  const auto start = std::chrono::steady_clock::now();
  process.start(program, arguments);
  const bool finished = process.waitForStarted(60000) && process.waitForFinished(30 * 60 * 1000);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = process.exitCode();
  run.output = process.readAllStandardOutput();
  run.errors = process.readAllStandardError();
  run.ok = finished && process.exitStatus() == QProcess::NormalExit && run.exitCode == 0;
  if (!finished) {
    process.kill();
    process.waitForFinished();
  }
  return run;
}

}  // namespace zarn::bench
