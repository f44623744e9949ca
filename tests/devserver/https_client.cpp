/*
 * Sends single HTTPS requests for the tests and turns the outcome into a plain HttpReply. Both get
 * and post resolve the relative URL against the base, open a fresh client, configure its trust and
 * TLS limits, and pass the result through toReply. Because no connection is kept between calls,
 * each request makes its own handshake. A token request is a post with Basic credentials whose
 * JSON reply is picked apart.
 */
#include "https_client.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QUrl>

namespace zarn::test {

namespace {

void configure(httplib::SSLClient& client, const QString& ca, const QByteArray& ciphers) {
  client.set_ca_cert_path(ca.toLocal8Bit().constData());
  client.enable_server_certificate_verification(true);
  if (!ciphers.isEmpty()) {
    // The cap is needed because SSL_CTX_set_cipher_list does not govern TLS 1.3 suites, which
    // could otherwise still be negotiated.
    SSL_CTX_set_max_proto_version(client.ssl_context(), TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(client.ssl_context(), ciphers.constData());
  }
}

HttpReply toReply(const httplib::Result& result) {
  HttpReply reply;
  // Keeps status 0, which tests use to recognize a refused handshake.
  if (!result) return reply;
  reply.status = result->status;
  reply.body = QByteArray(result->body.data(), static_cast<int>(result->body.size()));
  return reply;
}

}  // namespace

// A body that is not a JSON object gives an empty object.
QJsonObject HttpReply::json() const { return QJsonDocument::fromJson(body).object(); }

HttpReply HttpsClient::get(const QString& relative, const QString& bearer) const {
  const QUrl url = QUrl(base_).resolved(QUrl(relative));
  httplib::SSLClient client(url.host().toStdString(), url.port());
  configure(client, ca_, ciphers_);
  httplib::Headers headers;
  if (!bearer.isEmpty()) headers.emplace("Authorization", "Bearer " + bearer.toStdString());
  const std::string target = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString();
  return toReply(client.Get(target.c_str(), headers));
}

HttpReply HttpsClient::post(const QString& relative, const QByteArray& body,
                            const QString& contentType, const QString& authorization) const {
  const QUrl url = QUrl(base_).resolved(QUrl(relative));
  httplib::SSLClient client(url.host().toStdString(), url.port());
  configure(client, ca_, ciphers_);
  httplib::Headers headers;
  if (!authorization.isEmpty()) headers.emplace("Authorization", authorization.toStdString());
  const std::string target = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString();
  // The explicit length keeps zero bytes in the body.
  return toReply(client.Post(target.c_str(), headers,
                             std::string(body.constData(), static_cast<size_t>(body.size())),
                             contentType.toStdString().c_str()));
}

QString HttpsClient::token(const QString& tokenPath, const QString& user,
                           const QString& password) const {
  const QByteArray basic = (user + QLatin1Char(':') + password).toUtf8().toBase64();
  const HttpReply reply = post(tokenPath, "grant_type=client_credentials&scope=none",
                               QStringLiteral("application/x-www-form-urlencoded"),
                               QStringLiteral("Basic ") + QString::fromLatin1(basic));
  return reply.json().value(QLatin1String("access_token")).toString();
}

}  // namespace zarn::test
