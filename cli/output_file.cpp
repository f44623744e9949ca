/*
 * Checks output paths and writes results to standard output, a device or a file. A command calls
 * checkOutputPath before its server call and writeOutput after it; the check can go stale in
 * between, so writeOutput still reports its own failures. LineOutput serves output that grows line
 * by line: open() comes first, then write() for each line, and the destructor closes the file.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "messages.h"

namespace zarn::cli {

namespace {

bool isStdout(const QString& path) { return path.isEmpty() || path == QLatin1String("-"); }

bool mayWrite(const QString& path) {
  return access(QFile::encodeName(path).constData(), W_OK) == 0;
}

// Reads errno, so it has to be called right after the failed system call, before another call can
// change it.
QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A short write counts as a failure just like -1, since both differ from the size asked for.
bool writeAll(QIODevice& device, const QByteArray& bytes) {
  return device.write(bytes) == bytes.size();
}

}  // namespace

bool checkOutputPath(const QString& option, const QString& path) {
  if (isStdout(path)) {
    return true;
  }
  const QFileInfo info(path);
  // Directories are turned away first, because access() may well call a directory writable and the
  // next test would let it pass.
  if (info.isDir()) {
    reportError(QStringLiteral("%1 '%2' is a directory").arg(option, path));
    return false;
  }
  if (info.exists() && !mayWrite(path)) {
    reportError(QStringLiteral("%1 '%2' cannot be written: %3").arg(option, path, systemError()));
    return false;
  }
  // Returning here skips the directory checks below, which matter only when a new file has to be
  // created; /dev/fd/3 needs no right to create entries in its directory.
  if (info.exists() && !info.isFile()) {
    return true;  // a device or pipe: written in place
  }
  const QFileInfo directory(info.absolutePath());
  if (!directory.exists()) {
    reportError(QStringLiteral("%1 '%2': directory '%3' does not exist")
                    .arg(option, path, directory.filePath()));
    return false;
  }
  if (!directory.isDir()) {
    reportError(
        QStringLiteral("%1 '%2': '%3' is not a directory").arg(option, path, directory.filePath()));
    return false;
  }
  // The file is replaced by a new one made next to it, so the directory must
  // take new entries.
  if (access(QFile::encodeName(directory.filePath()).constData(), W_OK | X_OK) != 0) {
    reportError(QStringLiteral("%1 '%2': cannot write in directory '%3': %4")
                    .arg(option, path, directory.filePath(), systemError()));
    return false;
  }
  return true;
}

bool writeOutput(const QString& path, const QByteArray& bytes, QString* error) {
  // Every failure leaves through here, so the message goes either to the caller's string or to
  // stderr, not both, and the result is false.
  const auto fail = [error](const QString& message) {
    if (error != nullptr) {
      *error = message;
    } else {
      reportError(message);
    }
    return false;
  };
  if (isStdout(path)) {
    const auto size = static_cast<std::size_t>(bytes.size());
    // The flush pushes out what stdio still holds, so that a full disk shows up here and not after
    // success was returned.
    if (std::fwrite(bytes.constData(), 1, size, stdout) != size || std::fflush(stdout) != 0) {
      return fail(QStringLiteral("cannot write to standard output"));
    }
    return true;
  }
  const QFileInfo info(path);
  // Directories are left out so that they reach QSaveFile, whose open() refuses them with an error
  // text.
  if (info.exists() && !info.isFile() && !info.isDir()) {
    QFile device(path);
    // Unbuffered, so that a failed write shows in the result of write() and not first at close(),
    // which returns nothing.
    if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(device, bytes)) {
      return fail(QStringLiteral("cannot write '%1': %2").arg(path, device.errorString()));
    }
    device.close();
    return true;
  }
  QSaveFile file(path);
  // The bytes go to a temporary file that commit() renames over path. If a step fails, the rename
  // does not happen and an existing file keeps its old content.
  if (!file.open(QIODevice::WriteOnly) || !writeAll(file, bytes) || !file.commit()) {
    return fail(QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
  }
  return true;
}

LineOutput::~LineOutput() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool LineOutput::open(const QString& path) {
  path_ = path;
  if (isStdout(path)) {
    return true;
  }
  // O_CLOEXEC keeps the descriptor out of programs started later; 0666 is narrowed by the user's
  // umask. After a failure fd_ is -1, which write() takes for standard output, so the caller must
  // stop when this returns false.
  fd_ = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    reportError(QStringLiteral("cannot write '%1': %2").arg(path, systemError()));
    return false;
  }
  return true;
}

bool LineOutput::write(const QByteArray& line) {
  if (fd_ < 0) {
    return writeOutput(QStringLiteral("-"), line);
  }
  const char* bytes = line.constData();
  std::size_t left = static_cast<std::size_t>(line.size());
  while (left > 0) {
    const ssize_t n = ::write(fd_, bytes, left);
    // A signal arrived before anything was written, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      reportError(QStringLiteral("cannot write '%1': %2").arg(path_, systemError()));
      return false;
    }
    // The system may take only part of a line: of 100 bytes the first round may write 60, and the
    // next starts at byte 60 with 40 left.
    bytes += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace zarn::cli
