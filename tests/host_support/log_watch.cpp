/*
 * Reads the library's log files by byte offset: the constructor stores each file's size, and
 * appended() reads every file from that size on, or from 0 if it is new.
 */
#include "log_watch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zarn::test {

namespace {

QStringList logFiles(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("*_zarnlib*.log")}, QDir::Files, QDir::Name);
}

QString readFrom(const QString& path, qint64 offset) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // A file that shrank was rotated: all of it is new.
  if (file.size() >= offset) {
    // With offset 300, a file of 500 bytes gives its last 200; one of 100 bytes skips the seek and
    // gives all 100.
    file.seek(offset);
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

QString libraryLogIn(const QString& folder) {
  QString text;
  for (const QString& name : logFiles(folder)) {
    text += readFrom(folder + QLatin1Char('/') + name, 0);
  }
  return text;
}

LogWatch::LogWatch() : folder_(qEnvironmentVariable("ZARN_LOG_DIR")) {
  for (const QString& name : logFiles(folder_)) {
    start_.insert(name, QFileInfo(folder_ + QLatin1Char('/') + name).size());
  }
}

QString LogWatch::appended() const {
  QString text;
  for (const QString& name : logFiles(folder_)) {
    text += readFrom(folder_ + QLatin1Char('/') + name, start_.value(name, 0));
  }
  return text;
}

}  // namespace zarn::test
