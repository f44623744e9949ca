#include "logging/log_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "logging/local_time.h"

namespace zarn::log {

namespace {

QString effectiveUsersHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return QString();
  }
  return QFile::decodeName(found->pw_dir);
}

// Nothing in a setuid, setgid or capability-raised program: its environment
// is its caller's, who must not choose where it writes.
QString variable(const char* name) {
  const char* value = secure_getenv(name);
  return value == nullptr || *value == '\0' ? QString() : QFile::decodeName(value);
}

}  // namespace

LogFolder logFolder() {
  const QString named = variable("ZARN_LOG_DIR");
  if (!named.isEmpty()) {
    // Only a relative name needs the current directory (a getcwd() per call).
    return {QDir::cleanPath(QDir::isAbsolutePath(named) ? named
                                                        : QDir::current().absoluteFilePath(named)),
            false};
  }
  // A relative XDG_STATE_HOME is invalid by the XDG rules and ignored.
  QString state = variable("XDG_STATE_HOME");
  if (!QDir::isAbsolutePath(state)) {
    QString home = variable("HOME");
    if (home.isEmpty()) {
      home = effectiveUsersHome();
    }
    state = home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
  }
  return {state.isEmpty() ? QString() : QDir::cleanPath(state + QStringLiteral("/zarn/logs")),
          true};
}

QString logFileName(const QDate& date) {
  // Written out by hand: QDate::toString reads its format anew on every
  // call, and every call of the library names its log file.
  if (date.isValid() && date.year() >= 1000 && date.year() <= 9999) {
    char name[32];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d_zarnlib.log", date.year(), date.month(),
                  date.day());
    return QString::fromLatin1(name);
  }
  return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_zarnlib.log");
}

QDate localDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localTimeOf(now, &local)) {
    return QDate::currentDate();
  }
  return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool ensureLogFolder(const LogFolder& folder) {
  if (folder.path.isEmpty()) {
    return false;
  }
  struct stat info {};
  const QByteArray native = QFile::encodeName(folder.path);
  // Every call logs: the folder usually exists and is ours already.
  if (::stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
      (!folder.ours || info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)) {
    return ::access(native.constData(), W_OK | X_OK) == 0;
  }
  // Parent by parent, so that each folder made here is owner-only from its
  // first moment, whatever the umask allows.
  const QStringList parts = folder.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (const QString& part : parts) {
    path += QLatin1Char('/') + part;
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0 && errno != EEXIST) {
      return false;
    }
  }
  if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return false;
  }
  if (folder.ours && info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::chmod(native.constData(), S_IRWXU);
  }
  return ::access(native.constData(), W_OK | X_OK) == 0;
}

}  // namespace zarn::log
