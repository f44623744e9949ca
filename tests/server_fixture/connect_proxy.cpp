/*
 * One thread accepts clients and hands each to a thread of its own, which reads the request head,
 * dials the target and then relays until one end closes. The mutex guards the thread list, the
 * socket list and the recorded targets, which these threads share with the test. Accepted and
 * dialled sockets stay open until the destructor, which wakes the threads, joins them and only
 * then closes.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>

namespace zarn::test {

namespace {

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return; a SIGPIPE would by default end the
    // whole test process.
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

int connectTo(const QString& host, quint16 port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies both ways until either side closes.
void relay(int a, int b) {
  char buffer[64 * 1024];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  // There is no timeout: an idle tunnel waits here until a peer closes or the destructor shuts its
  // sockets down.
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got <= 0 || !sendAll(fds[1 - i].fd, buffer, static_cast<size_t>(got))) return;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zeroed sin_port asks the kernel for a free port, which getsockname() then reads back.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "the proxy cannot listen on loopback";
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  // Once the acceptor has ended, no new tunnel can appear behind the loop below.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ >= 0) ::close(listener_);
  std::vector<std::thread> tunnels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : sockets_) ::shutdown(fd, SHUT_RDWR);
    // The threads are joined outside the lock, because serve() takes the same mutex and would
    // otherwise deadlock with this join.
    tunnels.swap(tunnels_);
  }
  for (std::thread& tunnel : tunnels) tunnel.join();
  // Closed last, so that a descriptor number cannot be reused while a tunnel still works with it.
  for (const int fd : sockets_) ::close(fd);
}

QString ConnectProxy::url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QStringList ConnectProxy::targets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return targets_;
}

void ConnectProxy::acceptLoop() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(client);
    tunnels_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  QByteArray head;
  char c = 0;
  while (!head.endsWith("\r\n\r\n") && head.size() < 8192) {
    // Reads one byte at a time so as not to swallow tunnel bytes that follow the blank line; those
    // belong to relay().
    if (::recv(client, &c, 1, 0) != 1) return;
    head.append(c);
  }
  const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
  if (words.size() != 3 || words.at(0) != "CONNECT") {
    sendAll(client, "HTTP/1.1 405 Method Not Allowed\r\n\r\n", 36);
    return;
  }
  const QString target = QString::fromLatin1(words.at(1));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before dialling, so a target that cannot be reached is listed too.
    targets_ << target;
  }
  const int upstream =
      connectTo(target.section(QLatin1Char(':'), 0, 0),
                static_cast<quint16>(target.section(QLatin1Char(':'), 1).toUInt()));
  if (upstream < 0) {
    sendAll(client, "HTTP/1.1 502 Bad Gateway\r\n\r\n", 28);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(upstream);
  }
  static const char kEstablished[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (sendAll(client, kEstablished, sizeof kEstablished - 1)) relay(client, upstream);
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(upstream, SHUT_RDWR);
}

}  // namespace zarn::test
