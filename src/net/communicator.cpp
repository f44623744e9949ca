#include "net/communicator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cstring>

#include "core/constants.h"
#include "core/json_limits.h"
#include "core/resource_errors.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "net/curl_transport.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/tls_policy.h"
#include "net/token_mask.h"

namespace zarn {

namespace {

constexpr int kDefaultTimeoutMs = 120000;

QByteArray bytesUpToNul(QByteArray bytes) {
  const void* nul = std::memchr(bytes.constData(), '\0', static_cast<size_t>(bytes.size()));
  if (nul != nullptr) {
    bytes.truncate(static_cast<int>(static_cast<const char*>(nul) - bytes.constData()));
  }
  return bytes;
}

QString textUpToNul(const QByteArray& bytes) { return QString::fromUtf8(bytesUpToNul(bytes)); }

void logErrorDetails(const QByteArray& body, bool secretReply) {
  if (secretReply) {
    // Not even its "message": a server that echoes what it was sent could
    // put a credential there.
    ZLOG_ERROR() << "No details for error; the token endpoint's reply of" << body.size()
                 << "bytes is not logged";
    return;
  }
  ZLOG_DEBUG() << maskTokens(body).toUtf8();
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonValue message = document.object().value(QStringLiteral("message"));
  if (document.isObject() && message.isString()) {
    const QString masked = maskTokens(message.toString());
    ZLOG_ERROR() << masked;
    log::noteServerMessage(masked);
  } else {
    ZLOG_ERROR() << "No details for error";
  }
}

// A header value goes out as it is: CR or LF would end its line and start
// another header (libcurl does not check), NUL would cut it.
bool isSafeHeaderValue(const QByteArray& value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

QString statusText(const TransportReply& reply) {
  QString text = QStringLiteral("Server replied: %1").arg(reply.status);
  if (!reply.reason.isEmpty()) {
    text += QLatin1Char(' ') + QString::fromLatin1(reply.reason);
  }
  return text;
}

}  // namespace

QByteArray userAgentText() {
  return QByteArray(kLibraryName) + QByteArrayLiteral(" v") + QByteArrayLiteral(ZARN_VERSION);
}

int requestTimeoutMs() {
  bool ok = false;
  const int value = qEnvironmentVariable("ZARN_REQUEST_TIMEOUT_MS").trimmed().toInt(&ok);
  return ok && value > 0 ? value : kDefaultTimeoutMs;
}

Communicator::Communicator() : Communicator(std::make_unique<CurlTransport>()) {}

Communicator::Communicator(std::unique_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

Communicator::~Communicator() = default;

ReturnCode Communicator::initialize(const QString& caPath) {
  // Offered in the order of the allowed table.
  cipherNames_ = supportedAllowedCipherNames();
  if (cipherNames_.isEmpty()) {
    ZLOG_ERROR() << "The system does not support allowed TLS/SSL cipher suites.";
    return CommunicationError;
  }
  TlsSettings settings;
  settings.cipherList = cipherNames_.join(QLatin1Char(':')).toLatin1();
  settings.tls13CipherList = tls13CipherNames().join(QLatin1Char(':')).toLatin1();
  int openError = 0;
  settings.caCertificates = loadCaCertificates(caPath, &caCount_, &openError);
  if (caCount_ == 0 && isOutOfResources(openError)) {
    ZLOG_ERROR() << "Cannot open the CA certificates" << caPath
                 << qt_error_string(openError).toUtf8().constData();
    return InternalError;
  }
  if (caCount_ == 0) {
    ZLOG_ERROR() << "No CA certificates found";
    return NoServerCertificate;
  }
  transport_->setTlsSettings(settings);
  ZLOG_DEBUG() << "Valid supported SSL/TLS cipher suites:" << cipherNames_;
  return Ok;
}

void Communicator::setUserAgent(HttpRequest& request) {
  request.setRawHeader(QByteArrayLiteral("User-Agent"), userAgentText());
}

ReturnCode Communicator::sendRequest(HttpRequest* request, const RequestSpec* requestSpec,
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

  const BodyParts body = requestBodyParts(*requestSpec);

  ZLOG_DEBUG() << "Request address" << url.toDisplayString();
  setUserAgent(*request);
  switch (requestSpec->contentKind()) {
    case ContentKind::Form:
      request->setRawHeader(QByteArrayLiteral("Content-Type"),
                            QByteArrayLiteral("application/x-www-form-urlencoded"));
      break;
    case ContentKind::Json:
      request->setRawHeader(QByteArrayLiteral("Content-Type"),
                            QByteArrayLiteral("application/json"));
      break;
    case ContentKind::None:
      break;
  }

  for (const auto& [name, value] : request->rawHeaders()) {
    if (!isSafeHeaderValue(value)) {
      // The value may be a credential: only the name is logged.
      ZLOG_ERROR() << "Header" << QString::fromLatin1(name)
                   << "has a value with a control character; the request is not sent";
      return InternalError;
    }
  }

  TransportRequest outgoing;
  outgoing.url = url.toEncoded();
  outgoing.headers = &request->rawHeaders();
  outgoing.noProgressTimeoutMs = requestTimeoutMs();
  if (requestSpec->method() == QLatin1String("GET")) {
    outgoing.method = QByteArrayLiteral("GET");
  } else if (requestSpec->method() == QLatin1String("POST")) {
    if (requestSpec->hasLogText()) {
      ZLOG_DEBUG() << "Sending POST request with content:" << requestSpec->logText();
    } else {
      ZLOG_DEBUG() << "Sending POST request with content:" << textUpToNul(body.toByteArray());
    }
    outgoing.method = QByteArrayLiteral("POST");
    outgoing.body = &body;
  } else {
    ZLOG_ERROR() << "Unsupported http method:" << requestSpec->method();
    return GeneralError;
  }

  lastReplyBytes_.clear();
  TransportReply reply;
  // The call's lines so far reach the file before the wait for the server.
  log::flush();
  transport_->send(outgoing, &reply);
  if (!reply.tlsVersion.isEmpty()) {
    ZLOG_DEBUG() << "Negotiated" << reply.tlsVersion << reply.tlsCipher
                 << (reply.newConnection ? "on a new connection" : "on a reused connection");
  }

  switch (reply.outcome) {
    case TransportReply::Outcome::Answered:
      if (reply.status >= 200 && reply.status < 300) {
        // Deeper replies cost the parser and every re-serialisation more
        // than any answer of the service needs.
        if (jsonNestingDepth(reply.body) > kMaxReplyDepth) {
          ZLOG_ERROR() << "The reply is nested deeper than" << kMaxReplyDepth
                       << "levels; it is refused unread";
          return InvalidServerResponse;
        }
        // A reply wanted as bytes stays bytes: its text is made only for
        // the debug line, when that is written.
        const QByteArray bytes = bytesUpToNul(reply.body);
        if (requestSpec->wantsReplyBytes()) {
          lastReplyBytes_ = bytes;
        } else {
          *replyText = QString::fromUtf8(bytes);
        }
        if (requestSpec->hasSecretReply()) {
          ZLOG_DEBUG() << "Success; the token endpoint's reply of" << reply.body.size()
                       << "bytes is not logged";
        } else {
          ZLOG_DEBUG() << "Success" << maskTokens(QString::fromUtf8(bytes));
        }
        return Ok;
      }
      if (reply.status == 401) {
        ZLOG_WARN() << "Server returned:" << statusText(reply);
        return AuthenticationNeeded;
      }
      // Redirects are not followed: a 3xx body is not the reply asked for.
      ZLOG_ERROR() << "Communication error:" << statusText(reply);
      break;
    case TransportReply::Outcome::TimedOut:
      ZLOG_ERROR() << "Communication error:" << reply.error;
      ZLOG_ERROR() << "No reply progress within" << outgoing.noProgressTimeoutMs
                   << "ms; the request was aborted";
      break;
    case TransportReply::Outcome::TooLarge:
      // Refused before it was held whole: nothing of it is kept.
      ZLOG_ERROR() << "Communication error:" << reply.error;
      break;
    case TransportReply::Outcome::Failed:
      ZLOG_ERROR() << "Communication error:" << reply.error;
      break;
  }
  logErrorDetails(reply.body, requestSpec->hasSecretReply());
  return CommunicationError;
}

}  // namespace zarn
