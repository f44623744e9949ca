/*
 * Counts TLS connections and handshakes per named listener through OpenSSL callbacks. attach()
 * ties an SSL_CTX to a Listener; the callbacks then create a Connection when an SSL first appears
 * and hang it on that SSL as ex data, and onFree deletes it together with the SSL. The listener
 * counts and the map of open sockets are shared between connections and guarded by mutex_.
 * Connections hold plain pointers to their listener, so the TlsStats must outlive the SSL objects
 * of its attached contexts.
 */
#include "tls_stats.h"

#include <sys/socket.h>

#include <map>

#include <QJsonArray>

namespace zarn::devserver {

// Owned by listeners_, which drops no entry while the TlsStats lives, so the pointers given to
// OpenSSL stay valid. connections also counts those whose handshake never finished.
struct TlsStats::Listener {
  TlsStats* owner = nullptr;
  QString name;
  int handshakes = 0;
  int resumed = 0;
  int connections = 0;
};

struct TlsStats::Connection {
  Listener* listener = nullptr;
  int number = 0;
  int fd = -1;
  bool counted = false;
  bool busy = false;
  QJsonArray offered;
};

TlsStats::TlsStats() = default;
TlsStats::~TlsStats() = default;

namespace {

// Registered once per process and shared by all TlsStats objects.
int contextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

// The connection's record lives as long as its SSL object, which the server
// frees before it closes the socket.
void TlsStats::onFree(void* /*parent*/, void* pointer, CRYPTO_EX_DATA* /*data*/, int /*index*/,
                      long /*argl*/, void* /*argp*/) {
  auto* connection = static_cast<Connection*>(pointer);
  // OpenSSL also runs this callback for an SSL on which no record was ever set.
  if (connection == nullptr) return;
  TlsStats* owner = connection->listener->owner;
  {
    // The mutex is not recursive, so a thread must not free an SSL while holding it.
    std::lock_guard<std::mutex> lock(owner->mutex_);
    owner->openSockets_.erase(connection->fd);
  }
  delete connection;
}

int TlsStats::connectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &TlsStats::onFree);
  return index;
}

TlsStats::Connection* TlsStats::connectionOf(const SSL* ssl, Listener* listener) {
  auto* connection = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()));
  if (connection != nullptr || listener == nullptr) return connection;
  connection = new Connection;
  connection->listener = listener;
  connection->fd = SSL_get_fd(ssl);
  {
    std::lock_guard<std::mutex> lock(listener->owner->mutex_);
    // Numbered under the lock, so each listener's connections run 1, 2, 3 without repeats.
    connection->number = ++listener->connections;
    listener->owner->openSockets_[connection->fd] = connection;
  }
  SSL_set_ex_data(const_cast<SSL*>(ssl), connectionIndex(), connection);
  return connection;
}

void TlsStats::onInfo(const SSL* ssl, int where, int /*ret*/) {
  // The info callback gets no argument of its own, so the listener comes from the context's ex
  // data.
  auto* listener =
      static_cast<Listener*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
  if (listener == nullptr) return;
  if ((where & SSL_CB_HANDSHAKE_START) != 0) connectionOf(ssl, listener);
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    Connection* connection = connectionOf(ssl, listener);
    std::lock_guard<std::mutex> lock(listener->owner->mutex_);
    // TLS 1.3 reports messages after the handshake the same way: count once.
    if (!connection->counted) {
      connection->counted = true;
      ++listener->handshakes;
      // A resumed handshake adds to both counts: one full and two resumed ones give handshakes 3
      // and resumed 2.
      if (SSL_session_reused(ssl) == 1) ++listener->resumed;
    }
  }
}

int TlsStats::onClientHello(SSL* ssl, int* /*alert*/, void* arg) {
  Connection* connection = connectionOf(ssl, static_cast<Listener*>(arg));
  const unsigned char* bytes = nullptr;
  const size_t length = SSL_client_hello_get0_ciphers(ssl, &bytes);
  QJsonArray offered;
  // Each suite is a two-byte code, so 4 bytes give lookups at 0 and 2. Codes OpenSSL does not know
  // are left out.
  for (size_t i = 0; i + 1 < length; i += 2) {
    const SSL_CIPHER* cipher = SSL_CIPHER_find(ssl, bytes + i);
    if (cipher != nullptr) offered.append(QString::fromLatin1(SSL_CIPHER_get_name(cipher)));
  }
  connection->offered = offered;
  return SSL_CLIENT_HELLO_SUCCESS;
}

void TlsStats::attach(SSL_CTX& ctx, const QString& name) {
  Listener* listener = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second context attached under the same name shares the entry and adds to the same counts.
    auto& entry = listeners_[name];
    if (!entry) {
      entry = std::make_unique<Listener>();
      entry->owner = this;
      entry->name = name;
    }
    listener = entry.get();
  }
  connectionIndex();  // registered before the first connection
  SSL_CTX_set_ex_data(&ctx, contextIndex(), listener);
  SSL_CTX_set_info_callback(&ctx, &TlsStats::onInfo);
  SSL_CTX_set_client_hello_cb(&ctx, &TlsStats::onClientHello, listener);
}

QJsonObject TlsStats::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  QJsonObject all;
  for (const auto& [name, listener] : listeners_) {
    all.insert(name, QJsonObject{{QStringLiteral("handshakes"), listener->handshakes},
                                 {QStringLiteral("resumed"), listener->resumed},
                                 {QStringLiteral("connections"), listener->connections}});
  }
  return all;
}

int TlsStats::handshakes(const QString& listener) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = listeners_.find(listener);
  return it == listeners_.end() ? 0 : it->second->handshakes;
}

QJsonObject TlsStats::connectionRecord(const SSL* ssl) {
  if (ssl == nullptr) return {};
  const auto* connection = static_cast<const Connection*>(SSL_get_ex_data(ssl, connectionIndex()));
  QJsonObject record{{QStringLiteral("tls_version"), QString::fromLatin1(SSL_get_version(ssl))},
                     {QStringLiteral("tls_cipher"),
                      QString::fromLatin1(SSL_CIPHER_get_name(SSL_get_current_cipher(ssl)))},
                     {QStringLiteral("tls_resumed"), SSL_session_reused(ssl) == 1}};
  // Group 0 means none was negotiated, which is recorded as an empty string.
  const int group = static_cast<int>(SSL_get_negotiated_group(const_cast<SSL*>(ssl)));
  const char* groupName = group == 0 ? nullptr : SSL_group_to_name(const_cast<SSL*>(ssl), group);
  record.insert(QStringLiteral("tls_group"),
                groupName == nullptr ? QString() : QString::fromLatin1(groupName));
  if (connection != nullptr) {
    record.insert(QStringLiteral("connection"), connection->number);
    record.insert(QStringLiteral("offered_ciphers"), connection->offered);
  }
  return record;
}

void TlsStats::setBusy(const SSL* ssl, bool busy) {
  if (ssl == nullptr) return;
  auto* connection = static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex()));
  if (connection == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  connection->busy = busy;
}

void TlsStats::shutDownIdleConnections() {
  // onFree needs this lock before the server can close a socket, so the descriptors in the map
  // stay open during the loop. shutdown only ends the traffic, which wakes a blocked read; closing
  // stays with the server.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [fd, connection] : openSockets_)
    if (!connection->busy) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace zarn::devserver
