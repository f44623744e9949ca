#include "dev_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace zarn::bench {

namespace {

// Preparing a fresh directory makes the CA and the signing keys.
constexpr int kStartTimeoutMs = 120000;
constexpr int kStopTimeoutMs = 30000;

}  // namespace

DevServer::~DevServer() { stop(); }

bool DevServer::start(const QString& binary, QString* error, const QStringList& extraArguments) {
  if (!dir_.isValid()) {
    *error = QStringLiteral("cannot make a temporary directory");
    return false;
  }
  const QString serverDir = dir_.path() + QStringLiteral("/server");
  QDir().mkpath(serverDir);
  QDir().mkpath(homePath());
  process_.setProgram(binary);
  process_.setArguments(
      QStringList{QStringLiteral("--dir"), serverDir, QStringLiteral("--exit-with-parent")} +
      extraArguments);
  // One line per request; kept out of the table but at hand after a failure.
  process_.setStandardOutputFile(dir_.path() + QStringLiteral("/server.log"));
  process_.setStandardErrorFile(dir_.path() + QStringLiteral("/server.log"), QIODevice::Append);
  process_.start();
  if (!process_.waitForStarted()) {
    *error =
        QStringLiteral("cannot start ") + binary + QStringLiteral(": ") + process_.errorString();
    return false;
  }
  const QString readyPath = serverDir + QStringLiteral("/ready.json");
  QElapsedTimer timer;
  timer.start();
  while (!QFile::exists(readyPath)) {
    if (process_.state() != QProcess::Running) {
      *error = QStringLiteral("the server exited early; see ") + dir_.path() +
               QStringLiteral("/server.log");
      dir_.setAutoRemove(false);
      return false;
    }
    if (timer.elapsed() > kStartTimeoutMs) {
      *error = QStringLiteral("the server did not get ready");
      return false;
    }
    QThread::msleep(20);
  }
  QFile ready(readyPath);
  if (!ready.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + readyPath;
    return false;
  }
  ready_ = QJsonDocument::fromJson(ready.readAll()).object();
  config_ = ready_.value(QStringLiteral("config")).toString();
  if (config_.isEmpty()) {
    *error = readyPath + QStringLiteral(" names no client configuration");
    return false;
  }
  return true;
}

void DevServer::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();  // SIGTERM: the server stops its listeners and exits
  if (!process_.waitForFinished(kStopTimeoutMs)) {
    process_.kill();
    process_.waitForFinished(kStopTimeoutMs);
  }
}

}  // namespace zarn::bench
