#pragma once

#include <QJsonObject>
#include <memory>
#include <thread>
#include <vector>

#include "options.h"
#include "server_context.h"

namespace httplib {
class Server;
}

namespace zarn::devserver {

// The TLS listeners of both services, the optional odd-TLS listeners and the
// plain control listener, all on 127.0.0.1.
class Listeners {
 public:
  explicit Listeners(ServerContext& context);
  ~Listeners();

  // Binds every listener and starts serving; on failure nothing is left running.
  bool start(const Options& options, QString& error);
  // URLs by listener name, for ready.json and client.ini.
  QJsonObject urls() const { return urls_; }
  // Releases held requests first, so stopping never waits on a hang fault.
  void stop();

 private:
  enum class Tls { None, Normal, OtherCa, BadCipher, Tls13Only, Intermediate, OtherGroups, Sink };
  struct Entry {
    QString name;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };
  bool add(const QString& name, Tls tls, quint16 port, const QString& basePath, QString& error);

  ServerContext& context_;
  std::vector<Entry> entries_;
  QJsonObject urls_;
};

}  // namespace zarn::devserver
