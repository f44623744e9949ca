/*
 * Accepts plain TCP connections on loopback and records how many came and what they sent, without
 * answering. The constructor opens the socket and starts one thread in serve(); the destructor
 * wakes that thread through a pipe, joins it and closes the remaining descriptors. The counter and
 * the bytes are shared with the test's thread under mutex_, while the poll list belongs to serve()
 * alone.
 */
#include "plain_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::test {

PlainListener::PlainListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is still 0 here, so bind takes any free one and getsockname reads back which.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "the plain listener cannot listen on loopback";
    return;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PlainListener::~PlainListener() {
  // No thread runs if the constructor failed, but descriptors it did open still have to be closed
  // below.
  if (thread_.joinable()) {
    const char stop = 's';
    (void)::write(wake_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

QString PlainListener::url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

int PlainListener::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

QByteArray PlainListener::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void PlainListener::serve() {
  // Slot 0 is the stop pipe and slot 1 the listening socket; clients follow from slot 2.
  std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
  while (::poll(fds.data(), static_cast<nfds_t>(fds.size()), -1) > 0 &&
         (fds[0].revents & POLLIN) == 0) {
    if ((fds[1].revents & POLLIN) != 0) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        // The new entry's revents is 0, so the loop below skips it until the next poll.
        fds.push_back({client, POLLIN, 0});
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<int>(got));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips it from now on
      }
    }
  }
  for (size_t i = 2; i < fds.size(); ++i) {
    if (fds[i].fd >= 0) ::close(fds[i].fd);
  }
}

}  // namespace zarn::test
