// Real client programs of the module (pkcs11-tool, p11tool, openssl, ...)
// run as child processes. Each program that loads the module is copied into
// the test's own directory first and run from there: the library writes its
// log files and changes the working directory beside the executable, which
// must not be /usr/bin. (Paths handed to the programs are absolute for the
// same reason.)
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

namespace zarn::test {

struct ClientRun {
  bool finished = false;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  // Command line and both outputs, for failure messages.
  std::string text;
};

class ClientTools {
 public:
  explicit ClientTools(const QString& binDir);

  // The system's program of that name, or "" when it is not installed.
  static QString installed(const QString& name);

  void setEnv(const QString& name, const QString& value) { env_.insert(name, value); }

  // Runs the program (a copy of it when `copy`) with a bound; a run that
  // does not end in time is killed and reported as not finished.
  ClientRun run(const QString& program, const QStringList& args, bool copy = true,
                int timeoutMs = 120000);

 private:
  QString copyOf(const QString& program);

  QString binDir_;
  QProcessEnvironment env_;
};

}  // namespace zarn::test
