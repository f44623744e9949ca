#include "zarn_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace zarn::test {

namespace {

// Far above any run of the command against a local server; a hung child
// fails its test instead of the whole suite's timeout.
constexpr int kRunTimeoutMs = 120 * 1000;

// Every request of a run gives up after this long without progress, far
// sooner than kRunTimeoutMs, so that a server that never answers shows as
// the command's own timeout (exit status 4) rather than as a killed child.
constexpr char kRequestTimeoutMs[] = "30000";

ZarnResult finish(QProcess& process, const QByteArray& input) {
  ZarnResult result;
  const QString command = (QStringList{process.program()} + process.arguments()).join(' ');
  if (!process.waitForStarted(kRunTimeoutMs)) {
    result.err = process.errorString().toUtf8();
    return result;
  }
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(kRunTimeoutMs)) {
    process.kill();
    process.waitForFinished(kRunTimeoutMs);
    result.crashed = true;
    result.err = QStringLiteral("'%1' did not finish within %2 s and was killed; it wrote: ")
                     .arg(command)
                     .arg(kRunTimeoutMs / 1000)
                     .toUtf8() +
                 process.readAllStandardError();
    return result;
  }
  result.crashed = process.exitStatus() != QProcess::NormalExit;
  result.exitCode = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

// What is waiting on the terminal's master side; the child has exited, so
// everything it wrote is there already.
QByteArray drain(int master) {
  QByteArray bytes;
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  while (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<int>(n));
  }
  return bytes;
}

}  // namespace

ZarnProcess::ZarnProcess() = default;

QString ZarnProcess::executable() { return QStringLiteral(ZARN_CLI_PATH); }

QString ZarnProcess::devserverExecutable() { return QStringLiteral(ZARN_DEVSERVER_PATH); }

QProcessEnvironment ZarnProcess::environment(const QStringList& env) const {
  QProcessEnvironment result = QProcessEnvironment::systemEnvironment();
  result.insert(QStringLiteral("HOME"), home_.path());
  // Nothing of the environment running the tests may choose the
  // configuration, account, log folder or timeouts, and no test writes to a
  // real keyring; the logs go below the test's home.
  for (const char* name :
       {"ZARN_CONFIG", "ZARN_ACCOUNT", "XDG_CONFIG_HOME", "ZARN_LOG_DIR", "XDG_STATE_HOME",
        "ZARN_LOG_STDERR", "ZARN_REQUEST_TIMEOUT_MS", "ZARN_RETRY_TIME_LIMIT_MS",
        "ZARN_RETRY_DELAY_MS", "ZARN_REQUEST_DEADLINE_MS"}) {
    result.remove(QLatin1String(name));
  }
  result.insert(QStringLiteral("ZARN_CREDENTIAL_STORE"), QStringLiteral("file"));
  // One attempt per request, so that a scripted fault shows at once; a test
  // of retrying asks for more.
  result.insert(QStringLiteral("ZARN_RETRY_ATTEMPTS"), QStringLiteral("1"));
  result.insert(QStringLiteral("ZARN_REQUEST_TIMEOUT_MS"), QLatin1String(kRequestTimeoutMs));
  if (!config_.isEmpty()) {
    result.insert(QStringLiteral("ZARN_CONFIG"), config_);
  }
  for (const QString& entry : env) {
    const int equals = entry.indexOf(QLatin1Char('='));
    result.insert(entry.left(equals), entry.mid(equals + 1));
  }
  return result;
}

ZarnResult ZarnProcess::run(const QStringList& args, const QByteArray& input,
                            const QStringList& env) const {
  return runProgram(executable(), args, input, env);
}

ZarnResult ZarnProcess::runProgram(const QString& program, const QStringList& args,
                                   const QByteArray& input, const QStringList& env) const {
  QProcess process;
  process.setProcessEnvironment(environment(env));
  process.setWorkingDirectory(work_.path());
  process.start(program, args);
  return finish(process, input);
}

ZarnResult ZarnProcess::runOnTerminal(const QStringList& args, const QStringList& env) const {
  ZarnResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    result.err = "no pseudo-terminal";
    if (master >= 0) {
      ::close(master);
    }
    return result;
  }
  QProcess process;
  process.setProcessEnvironment(environment(env));
  process.setWorkingDirectory(work_.path());
  process.setStandardErrorFile(QString::fromLocal8Bit(ptsname(master)));
  process.start(executable(), args);
  result = finish(process, QByteArray());
  result.err = drain(master);
  ::close(master);
  return result;
}

ZarnResult ZarnProcess::runInteractively(const QStringList& args, const QByteArray& prompt,
                                         const QByteArray& typed) const {
  using Clock = std::chrono::steady_clock;
  ZarnResult result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    result.err = "no pseudo-terminal";
    if (master >= 0) ::close(master);
    return result;
  }
  const QByteArray slave = ptsname(master);
  // Everything the child needs, made before fork().
  const QByteArray program = QFile::encodeName(executable());
  std::vector<QByteArray> argumentBytes{program};
  for (const QString& arg : args) argumentBytes.push_back(arg.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& arg : argumentBytes) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> environmentBytes;
  for (const QString& entry : environment({}).toStringList())
    environmentBytes.push_back(entry.toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const QByteArray directory = QFile::encodeName(work_.path());

  const pid_t child = fork();
  if (child < 0) {
    ::close(master);
    result.err = "fork failed";
    return result;
  }
  if (child == 0) {
    // A session of its own, whose controlling terminal is the slave side.
    setsid();
    const int fd = ::open(slave.constData(), O_RDWR);
    if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || dup2(fd, 0) < 0 || dup2(fd, 1) < 0 ||
        dup2(fd, 2) < 0 || chdir(directory.constData()) != 0)
      _exit(126);
    if (fd > 2) ::close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  const auto deadline = Clock::now() + std::chrono::seconds(30);
  Clock::time_point prompted{};
  bool entered = false;
  int status = 0;
  bool exited = false;
  char buffer[4096];
  while (Clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 20) > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) result.err.append(buffer, static_cast<int>(n));
    }
    if (!entered && prompted == Clock::time_point{} && result.err.contains(prompt))
      prompted = Clock::now();
    if (!entered && prompted != Clock::time_point{}) {
      // The slave's settings, as the master side reads them.
      termios settings{};
      const bool quiet = tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
      if (quiet || Clock::now() - prompted > std::chrono::seconds(2)) {
        entered = ::write(master, typed.constData(), static_cast<size_t>(typed.size())) ==
                  static_cast<ssize_t>(typed.size());
      }
    }
    if (!exited && waitpid(child, &status, WNOHANG) == child) exited = true;
    if (exited) {
      result.err += drain(master);
      break;
    }
  }
  if (!exited) {
    ::kill(child, SIGKILL);
    waitpid(child, &status, 0);
    result.crashed = true;
    result.err += "\n(killed: the command did not end within 30 s)";
  } else {
    result.crashed = !WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(master);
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
