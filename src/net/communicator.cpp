#include "net/communicator.h"

#include <QByteArray>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslCertificate>
#include <QSslCipher>
#include <QUrl>
#include <QVariant>
#include <memory>

#include "core/constants.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "net/request_body.h"
#include "net/token_mask.h"

namespace zarn {

namespace {

constexpr int kDefaultTimeoutMs = 120000;

QString textUpToNul(QByteArray bytes) {
  const int nul = bytes.indexOf('\0');
  if (nul >= 0) {
    bytes.truncate(nul);
  }
  return QString::fromUtf8(bytes);
}

void logErrorDetails(const QByteArray& body) {
  ZLOG_DEBUG() << maskTokens(body).toUtf8();
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonValue message = document.object().value(QStringLiteral("message"));
  if (document.isObject() && message.isString()) {
    ZLOG_ERROR() << message.toString();
    log::noteServerMessage(maskTokens(message.toString()));
  } else {
    ZLOG_ERROR() << "No details for error";
  }
}

}  // namespace

QByteArray userAgentText() {
  return QByteArray(kLibraryName) + QByteArrayLiteral(" v") + QByteArrayLiteral(ZARN_VERSION);
}

const QStringList& allowedCipherNames() {
  static const QStringList names = {
      QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDHE-ECDSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDHE-ECDSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDHE-ECDSA-AES128-SHA256"),
      QStringLiteral("ECDHE-ECDSA-AES256-SHA384"),
      QStringLiteral("ECDHE-RSA-AES128-SHA256"),
      QStringLiteral("ECDHE-RSA-AES256-SHA384"),
      QStringLiteral("DHE-DSS-AES256-GCM-SHA384"),
      QStringLiteral("DHE-RSA-AES256-GCM-SHA384"),
      QStringLiteral("DHE-RSA-AES256-SHA256"),
      QStringLiteral("DHE-DSS-AES128-GCM-SHA256"),
      QStringLiteral("DHE-RSA-AES128-GCM-SHA256"),
      QStringLiteral("DHE-RSA-AES128-SHA256"),
      QStringLiteral("DHE-DSS-AES128-SHA256"),
      QStringLiteral("DHE-DSS-AES256-SHA256"),
      QStringLiteral("ECDH-RSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDH-RSA-AES256-SHA384"),
      QStringLiteral("ECDH-ECDSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDH-ECDSA-AES256-SHA384"),
      QStringLiteral("ECDH-RSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDH-ECDSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDH-RSA-AES128-SHA256"),
      QStringLiteral("ECDH-ECDSA-AES128-SHA256"),
  };
  return names;
}

int requestTimeoutMs() {
  bool ok = false;
  const int value = qEnvironmentVariable("ZARN_REQUEST_TIMEOUT_MS").trimmed().toInt(&ok);
  return ok && value > 0 ? value : kDefaultTimeoutMs;
}

Communicator::Communicator() : QObject(nullptr), manager_(nullptr) {}

Communicator::~Communicator() = default;

ReturnCode Communicator::initialize(const QString& caPath) {
  QSet<QString> supported;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
    supported.insert(cipher.name());
  }
  // Offered in the order of the allowed table.
  QStringList names;
  QList<QSslCipher> ciphers;
  for (const QString& name : allowedCipherNames()) {
    if (supported.contains(name)) {
      names.append(name);
      ciphers.append(QSslCipher(name));
    }
  }
  if (ciphers.isEmpty()) {
    ZLOG_ERROR() << "The system does not support allowed TLS/SSL cipher suites.";
    return CommunicationError;
  }
  sslConfiguration_.setCiphers(ciphers);
  sslConfiguration_.setProtocol(QSsl::SecureProtocols);

  const QList<QSslCertificate> certificates =
      QSslCertificate::fromPath(caPath, QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
  if (certificates.isEmpty()) {
    ZLOG_ERROR() << "No CA certificates found";
    return NoServerCertificate;
  }
  // Replaces the system's CA list (and turns off loading roots on demand):
  // only the deployment's CA may vouch for the servers.
  sslConfiguration_.setCaCertificates(certificates);
  ZLOG_DEBUG() << "Valid supported SSL/TLS cipher suites:" << names;
  return Ok;
}

void Communicator::setUserAgent(QNetworkRequest& request) {
  request.setRawHeader(QByteArrayLiteral("User-Agent"), userAgentText());
}

ReturnCode Communicator::sendRequest(QNetworkRequest* request, const RequestSpec* requestSpec,
                                     QString* replyText) {
  if (request == nullptr || requestSpec == nullptr || replyText == nullptr) {
    ZLOG_ERROR() << "Invalid communicator inputs";
    return InternalError;
  }
  const QUrl url = request->url();
  if (url.isEmpty() || !url.isValid()) {
    ZLOG_ERROR() << "Invalid server URL";
    return CommunicationError;
  }
  if (url.isRelative()) {
    ZLOG_ERROR() << "Server URL" << url.toString() << "is relative. Need to know the host.";
    return CommunicationError;
  }
  // Every request carries a bearer token or the user's password: never over
  // a connection without TLS.
  if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
    ZLOG_ERROR() << "Server URL" << url.toDisplayString() << "does not use https.";
    return CommunicationError;
  }

  const QByteArray body = buildRequestBody(*requestSpec);

  QEventLoop loop;
  connect(&manager_, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);

  ZLOG_DEBUG() << "Request address" << url.toDisplayString();
  setUserAgent(*request);
  request->setSslConfiguration(sslConfiguration_);
  switch (requestSpec->contentKind()) {
    case ContentKind::Form:
      request->setHeader(QNetworkRequest::ContentTypeHeader,
                         QStringLiteral("application/x-www-form-urlencoded"));
      break;
    case ContentKind::Json:
      request->setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
      break;
    case ContentKind::None:
      break;
  }
  // No progress for this long aborts the reply: a silent server must not
  // hold the host forever.
  request->setTransferTimeout(requestTimeoutMs());

  std::unique_ptr<QNetworkReply> reply;
  if (requestSpec->method() == QLatin1String("GET")) {
    reply.reset(manager_.get(*request));
  } else if (requestSpec->method() == QLatin1String("POST")) {
    if (requestSpec->hasLogText()) {
      ZLOG_DEBUG() << "Sending POST request with content:" << requestSpec->logText();
    } else {
      ZLOG_DEBUG() << "Sending POST request with content:" << textUpToNul(body);
    }
    reply.reset(manager_.post(*request, body));
  } else {
    ZLOG_ERROR() << "Unsupported http method:" << requestSpec->method();
    return GeneralError;
  }
  if (!reply->isFinished()) {
    loop.exec();
  }

  const QNetworkReply::NetworkError error = reply->error();
  if (error == QNetworkReply::NoError) {
    // Qt follows no redirects here, and a 3xx answer is not an error to it:
    // its body is not the reply that was asked for.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300) {
      ZLOG_ERROR() << "Communication error:"
                   << QStringLiteral("Unexpected HTTP status %1").arg(status);
      logErrorDetails(reply->readAll());
      return CommunicationError;
    }
    const QString text = textUpToNul(reply->readAll());
    *replyText = text;
    ZLOG_DEBUG() << "Success" << maskTokens(text);
    return Ok;
  }
  if (error == QNetworkReply::AuthenticationRequiredError) {
    ZLOG_WARN() << "Server returned:" << reply->errorString();
    return AuthenticationNeeded;
  }
  ZLOG_ERROR() << "Communication error:" << reply->errorString();
  if (error == QNetworkReply::OperationCanceledError) {
    ZLOG_ERROR() << "No reply progress within" << request->transferTimeout()
                 << "ms; the request was aborted";
  }
  logErrorDetails(reply->readAll());
  return CommunicationError;
}

}  // namespace zarn
