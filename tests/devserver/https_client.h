#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zarn::test {

struct HttpReply {
  int status = 0;  // 0: no reply (connection or TLS failure)
  QByteArray body;
  QJsonObject json() const;
};

// A minimal HTTPS client that trusts only the given CA, as the library does.
class HttpsClient {
 public:
  // tls12Ciphers, when set, limits the client to TLS 1.2 with these suites.
  HttpsClient(QString baseUrl, QString caPath, QByteArray tls12Ciphers = {})
      : base_(std::move(baseUrl)), ca_(std::move(caPath)), ciphers_(std::move(tls12Ciphers)) {}
  // relative is resolved against the base URL, like the library's "./" URLs.
  HttpReply get(const QString& relative, const QString& bearer = {}) const;
  HttpReply post(const QString& relative, const QByteArray& body, const QString& contentType,
                 const QString& authorization) const;
  // A token for user from the authentication server at this base URL.
  QString token(const QString& tokenPath, const QString& user, const QString& password) const;

 private:
  QString base_;
  QString ca_;
  QByteArray ciphers_;
};

}  // namespace zarn::test
