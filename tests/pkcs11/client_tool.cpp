#include "client_tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zarn::test {

ClientTools::ClientTools(const QString& binDir)
    : binDir_(binDir), env_(QProcessEnvironment::systemEnvironment()) {
  QDir().mkpath(binDir_);
#ifdef ZARN_SANITIZER_PRELOAD
  // The programs are not instrumented; the module and the library are.
  env_.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZARN_SANITIZER_PRELOAD));
  env_.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
#endif
}

QString ClientTools::installed(const QString& name) {
  return QStandardPaths::findExecutable(name, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

QString ClientTools::copyOf(const QString& program) {
  const QString copy = binDir_ + QLatin1Char('/') + QFileInfo(program).fileName();
  if (!QFile::exists(copy)) QFile::copy(program, copy);
  return copy;
}

ClientRun ClientTools::run(const QString& program, const QStringList& args, bool copy,
                           int timeoutMs) {
  ClientRun result;
  const QString executable = copy ? copyOf(program) : program;
  result.text = (QFileInfo(program).fileName() + QLatin1Char(' ') + args.join(QLatin1Char(' ')))
                    .toStdString();
  QProcess process;
  process.setProcessEnvironment(env_);
  process.setWorkingDirectory(binDir_);
  process.start(executable, args);
  if (!process.waitForStarted(30000)) {
    result.text += "\ncould not start: " + process.errorString().toStdString();
    return result;
  }
  process.closeWriteChannel();
  result.finished = process.waitForFinished(timeoutMs);
  if (!result.finished) {
    process.kill();
    process.waitForFinished(10000);
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  result.text += "\nexit " + std::to_string(result.exitCode) +
                 (result.finished ? "" : " (killed: no end in time)") + "\nstdout:\n" +
                 result.out.toStdString() + "\nstderr:\n" + result.err.toStdString();
  return result;
}

}  // namespace zarn::test
