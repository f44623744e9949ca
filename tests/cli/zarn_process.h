// Runs the built `zarn` command as a child process, the way a build pipeline
// would, in a home directory of its own.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zarn::test {

struct ZarnResult {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};

class ZarnProcess {
 public:
  ZarnProcess();

  // The configuration every run gets through ZARN_CONFIG; empty for none.
  void setConfig(const QString& path) { config_ = path; }
  QString home() const { return home_.path(); }
  QString workDir() const { return work_.path(); }

  ZarnResult run(const QStringList& args, const QByteArray& input = QByteArray()) const;

  // Every file the command may have written a log or state into: the home
  // directory, the working directory and the library's log folder next to the
  // executable. Used to prove that a secret reached none of them.
  QStringList writtenFiles() const;

  static QString executable();

 private:
  QTemporaryDir home_;
  QTemporaryDir work_;
  QString config_;
};

}  // namespace zarn::test
