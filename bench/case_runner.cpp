#include "case_runner.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace zarn::bench {

namespace {

// Payload mode at 1 GiB moves well over a gigabyte through TLS twice.
constexpr int kCaseTimeoutMs = 30 * 60 * 1000;

}  // namespace

CaseResult runCaseInChild(const CaseSpec& benchCase, const QString& config, const QString& home,
                          int repetitions, const QString& bodyFile) {
  CaseResult result;
  result.benchCase = benchCase;
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("ZARN_CREDENTIAL_STORE"), QStringLiteral("file"));
  environment.insert(QStringLiteral("ZARN_LOG_DIR"), home + QStringLiteral("/logs"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--case"), QLatin1String(modeName(benchCase.mode)), QStringLiteral("--size"),
       QString::number(benchCase.size), QStringLiteral("--config"), config,
       QStringLiteral("--repetitions"), QString::number(repetitions), QStringLiteral("--body"),
       bodyFile.isEmpty() ? QStringLiteral("-") : bodyFile});
  if (!child.waitForStarted() || !child.waitForFinished(kCaseTimeoutMs)) {
    child.kill();
    child.waitForFinished();
    result.error = QStringLiteral("the child process did not finish");
    return result;
  }
  const QStringList lines =
      QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (parseResultLine(line, &result)) {
      if (child.exitStatus() != QProcess::NormalExit && result.error.isEmpty())
        result.error = QStringLiteral("the child process crashed");
      return result;
    }
  }
  result.error =
      child.exitStatus() == QProcess::NormalExit
          ? QStringLiteral("the child printed no result (exit code %1)").arg(child.exitCode())
          : QStringLiteral("the child process crashed");
  return result;
}

}  // namespace zarn::bench
