#include "zarn_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

namespace zarn::test {

ZarnProcess::ZarnProcess() = default;

QString ZarnProcess::executable() { return QStringLiteral(ZARN_CLI_PATH); }

ZarnResult ZarnProcess::run(const QStringList& args, const QByteArray& input) const {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home_.path());
  env.remove(QStringLiteral("ZARN_CONFIG"));
  if (!config_.isEmpty()) {
    env.insert(QStringLiteral("ZARN_CONFIG"), config_);
  }
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(work_.path());
  process.start(executable(), args);
  ZarnResult result;
  if (!process.waitForStarted(-1)) {
    result.err = process.errorString().toUtf8();
    return result;
  }
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(-1);
  result.crashed = process.exitStatus() != QProcess::NormalExit;
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

QStringList ZarnProcess::writtenFiles() const {
  QStringList files;
  const QString logsNextToBinary = QFileInfo(executable()).absolutePath() + QStringLiteral("/logs");
  for (const QString& root : {home_.path(), work_.path(), logsNextToBinary}) {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      files << it.next();
    }
  }
  return files;
}

}  // namespace zarn::test
