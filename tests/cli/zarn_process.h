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

  // env holds "NAME=value" entries on top of the test environment; "NAME="
  // sets an empty value.
  ZarnResult run(const QStringList& args, const QByteArray& input = QByteArray(),
                 const QStringList& env = QStringList()) const;

  // The same with standard error on a pseudo-terminal, as in an interactive
  // shell; standard input and output stay pipes.
  ZarnResult runOnTerminal(const QStringList& args, const QStringList& env = QStringList()) const;

  // The command on a pseudo-terminal that is its controlling terminal and
  // its standard input, output and error, as a user at a shell runs it. Once
  // `prompt` has appeared and the terminal no longer echoes (or 2 s after the
  // prompt, whichever comes first), `typed` is entered. err receives
  // everything the terminal showed, the echo of what was typed included.
  ZarnResult runInteractively(const QStringList& args, const QByteArray& prompt,
                              const QByteArray& typed) const;

  // Any program, in the same environment and directory (bash, zarn-devserver).
  ZarnResult runProgram(const QString& program, const QStringList& args,
                        const QByteArray& input = QByteArray(),
                        const QStringList& env = QStringList()) const;

  // Every file the command may have written a log or state into: the home
  // directory, the working directory and the library's log folder next to the
  // executable. Used to prove that a secret reached none of them.
  QStringList writtenFiles() const;

  static QString executable();
  static QString devserverExecutable();

 private:
  QProcessEnvironment environment(const QStringList& env) const;

  QTemporaryDir home_;
  QTemporaryDir work_;
  QString config_;
};

}  // namespace zarn::test
