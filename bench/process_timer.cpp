/*
 * Starts a program with QProcess, waits for it and returns its exit state, output, wall time and
 * CPU time. The CPU time is the difference between two readings of the totals the kernel keeps for
 * children already waited for.
 */
#include "process_timer.h"

#include <sys/resource.h>

#include <QProcess>
#include <chrono>

namespace zarn::bench {

namespace {

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  // Microseconds are summed before scaling and may pass one second: 700000 + 600000 adds 1.3.
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

ProcessRun runProcess(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment) {
  ProcessRun run;
  const double cpuBefore = childrenCpuSeconds();
  QProcess process;
  process.setProcessEnvironment(environment);
  const auto start = std::chrono::steady_clock::now();
  process.start(program, arguments);
  const bool finished = process.waitForStarted(60000) && process.waitForFinished(30 * 60 * 1000);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read after the wait, since a child counts here only once it has been reaped.
  run.cpuSeconds = childrenCpuSeconds() - cpuBefore;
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
