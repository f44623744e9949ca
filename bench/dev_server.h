// A private zarn-devserver for the run: started in a temporary directory,
// stopped with SIGTERM when the run ends.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace zarn::bench {

class DevServer {
 public:
  DevServer() = default;
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Starts the binary and waits until it listens; false with *error set.
  bool start(const QString& binary, QString* error);
  void stop();

  // The client configuration that the server wrote for its ports.
  const QString& configPath() const { return config_; }
  // A home directory for the run's account store, beside the server's files.
  QString homePath() const { return dir_.path() + QStringLiteral("/home"); }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString config_;
};

}  // namespace zarn::bench
