#pragma once

#include <openssl/ssl.h>

#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>
#include <mutex>

namespace zarn::devserver {

// What the TLS listeners saw of their connections: handshakes per listener
// (full and resumed ones), and for each connection its number and the suites
// the client offered, so that tests can tell a reused connection and a
// resumed session from a new one, and check the suites on the wire.
class TlsStats {
 public:
  TlsStats();
  ~TlsStats();
  TlsStats(const TlsStats&) = delete;
  TlsStats& operator=(const TlsStats&) = delete;

  // Counts the connections of ctx for `listener`. Call while setting up ctx.
  void attach(SSL_CTX& ctx, const QString& listener);

  // {"<listener>": {"handshakes": n, "resumed": n, "connections": n}, ...}
  QJsonObject snapshot() const;
  int handshakes(const QString& listener) const;

  // The connection a request came on: {"connection": n, "tls_version",
  // "tls_cipher", "tls_resumed", "offered_ciphers": [...]}; empty without TLS.
  static QJsonObject connectionRecord(const SSL* ssl);

  // A request is being answered on the connection of ssl: from when its
  // handler starts until its reply is written.
  void setBusy(const SSL* ssl, bool busy);
  // Shuts down every open TLS connection that is not busy, so that a
  // listener's workers stop waiting for the next request of a kept-alive
  // connection.
  void shutDownIdleConnections();

 private:
  struct Listener;
  struct Connection;

  static void onInfo(const SSL* ssl, int where, int ret);
  static int onClientHello(SSL* ssl, int* alert, void* arg);
  static void onFree(void* parent, void* pointer, CRYPTO_EX_DATA* data, int index, long argl,
                     void* argp);
  static Connection* connectionOf(const SSL* ssl, Listener* listener);
  static int connectionIndex();

  mutable std::mutex mutex_;
  std::map<QString, std::unique_ptr<Listener>> listeners_;
  std::map<int, Connection*> openSockets_;
};

}  // namespace zarn::devserver
