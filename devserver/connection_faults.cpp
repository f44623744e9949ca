#include "connection_faults.h"

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zarn::devserver {

namespace {

SSL* sslOf(const httplib::Request& request) {
  // Written to from the handler's own thread, which serves this connection.
  return const_cast<SSL*>(request.ssl);
}

QByteArray rawReply(const Reply& reply) {
  QByteArray bytes =
      "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Fault") +
      "\r\nContent-Type: " + reply.contentType +
      "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n";
  for (const auto& [name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
  return bytes + "\r\n" + reply.body;
}

bool writeAll(SSL* ssl, const char* data, int size) {
  while (size > 0) {
    const int written = SSL_write(ssl, data, size);
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

}  // namespace

void abandonConnection(const httplib::Request& request, bool reset) {
  SSL* ssl = sslOf(request);
  const int fd = ssl != nullptr ? SSL_get_fd(ssl) : -1;
  if (fd < 0) return;
  if (!reset) {
    shutdown(fd, SHUT_RDWR);
    return;
  }
  // An RST goes out when a socket with a zero linger time is closed. httplib
  // still owns the descriptor number and closes it later, so a fresh socket
  // takes the number over and the connection's last reference goes now.
  linger immediately{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
  const int placeholder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (placeholder < 0 || dup2(placeholder, fd) < 0) {
    shutdown(fd, SHUT_RDWR);
  }
  if (placeholder >= 0) close(placeholder);
}

void writeFaultyReply(ServerContext& context, const httplib::Request& request, const Fault& fault,
                      const Reply& reply) {
  SSL* ssl = sslOf(request);
  if (ssl == nullptr) return;
  const QByteArray bytes = rawReply(reply);
  const int bodyStart = bytes.size() - reply.body.size();
  if (fault.kind == Fault::Kind::CutReply) {
    writeAll(ssl, bytes.constData(), bodyStart + reply.body.size() / 2);
  } else {
    const int atOnce = fault.dripBodyOnly ? bodyStart : 0;
    bool open = writeAll(ssl, bytes.constData(), atOnce);
    // One TLS record per byte: each one reaches the client on its own.
    for (int i = atOnce; open && i < bytes.size(); ++i) {
      if (context.stop.waitFor(fault.ms)) break;
      open = writeAll(ssl, bytes.constData() + i, 1);
    }
  }
  abandonConnection(request, false);
}

}  // namespace zarn::devserver
