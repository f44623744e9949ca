#include "log_watch.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>

namespace zarn::test {

namespace {

QString readFrom(qint64 offset) {
  QFile file(libraryLogPath());
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // A file that shrank was rotated: all of it is new.
  if (file.size() >= offset) {
    file.seek(offset);
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString libraryLogPath() {
  return qEnvironmentVariable("ZARN_LOG_DIR") + QLatin1Char('/') +
         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral("_zarnlib.log");
}

QString wholeLibraryLog() { return readFrom(0); }

LogWatch::LogWatch() : start_(QFileInfo(libraryLogPath()).size()) {}

QString LogWatch::appended() const { return readFrom(start_); }

}  // namespace zarn::test
