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
  HttpsClient(QString baseUrl, QString caPath)
      : base_(std::move(baseUrl)), ca_(std::move(caPath)) {}
  // relative is resolved against the base URL, like the library's "./" URLs.
  HttpReply get(const QString& relative, const QString& bearer = {}) const;
  HttpReply post(const QString& relative, const QByteArray& body, const QString& contentType,
                 const QString& authorization) const;
  // A token for user from the authentication server at this base URL.
  QString token(const QString& tokenPath, const QString& user, const QString& password) const;

 private:
  QString base_;
  QString ca_;
};

}  // namespace zarn::test
