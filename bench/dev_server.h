// A private zarn-devserver for the run: started in a temporary directory,
// stopped with SIGTERM when the run ends.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zarn::bench {

class DevServer {
 public:
  DevServer() = default;
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Starts the binary (with extra arguments, e.g. "--sink-listener") and
  // waits until it listens; false with *error set.
  bool start(const QString& binary, QString* error, const QStringList& extraArguments = {});
  void stop();

  // The client configuration that the server wrote for its ports.
  const QString& configPath() const { return config_; }
  // ready.json: the URLs ("signing_url", "auth_url", "control_url",
  // "sink_url"), "ca", "web_api_def" and so on.
  const QJsonObject& ready() const { return ready_; }
  // A home directory for the run's account store, beside the server's files.
  QString homePath() const { return dir_.path() + QStringLiteral("/home"); }
  // A directory for the run's own files.
  QString workPath() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString config_;
  QJsonObject ready_;
};

}  // namespace zarn::bench
