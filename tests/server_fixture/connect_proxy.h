#pragma once

// A forward proxy on loopback that speaks only CONNECT, as an HTTPS client
// uses a proxy: it opens the tunnel, answers "200 Connection established"
// and relays bytes both ways without looking into them. It remembers every
// target it was asked for, so that tests can tell a request went through it.

#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zarn::test {

class ConnectProxy {
 public:
  // Listens on 127.0.0.1 on a free port; fails the test when it cannot.
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", for https_proxy.
  QString url() const;
  // "host:port" of each CONNECT, in the order they came.
  QStringList targets() const;

 private:
  void acceptLoop();
  void serve(int client);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> tunnels_;
  std::vector<int> sockets_;
  QStringList targets_;
};

}  // namespace zarn::test
