/*
 * Sends HTTPS requests through a transport and turns what comes back into a return code, a reply
 * and log lines. initialize() hands the transport its cipher lists and CA certificates and belongs
 * before the first request. sendRequest() checks the URL and headers, builds the outgoing request
 * once and then loops: a 2xx answer goes to takeReply(), a transient failure is repeated if
 * retryDelayMs() allows it, and anything else ends in reportFailure(). The start of the retry time
 * limit is kept in the object, across requests.
 */
#include "net/communicator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/constants.h"
#include "core/json_limits.h"
#include "core/resource_errors.h"
#include "logging/call_error.h"
#include "logging/environment.h"
#include "logging/log.h"
#include "net/curl_transport.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/tls_policy.h"
#include "net/token_mask.h"

namespace zarn {

namespace {

constexpr int kDefaultTimeoutMs = 120000;

// Taken by value: truncating detaches this copy and leaves the caller's array whole. The bytes a,
// b, NUL, c come back as a, b; without a NUL nothing is cut.
QByteArray bytesUpToNul(QByteArray bytes) {
  const void* nul = std::memchr(bytes.constData(), '\0', static_cast<size_t>(bytes.size()));
  if (nul != nullptr) {
    bytes.truncate(static_cast<int>(static_cast<const char*>(nul) - bytes.constData()));
  }
  return bytes;
}

QString textUpToNul(const QByteArray& bytes) { return QString::fromUtf8(bytesUpToNul(bytes)); }

// The body may be empty or no JSON at all: object() is then an empty object, its message is no
// string, and the log says that there are no details.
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
    // char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative, fall below
    // 0x20 and be refused.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      return false;
    }
  }
  return true;
}

bool isTransientStatus(int status) {
  switch (status) {
    case 408:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
      return true;
    default:
      return false;
  }
}

// Only Transient lets sendRequest() consider another attempt. A 503 gives Transient, a 404 or a
// 302 gives Refused, and a failure the transport marks as permanent gives Local.
FailureKind failureKindOf(const TransportReply& reply) {
  switch (reply.outcome) {
    case TransportReply::Outcome::Answered:
      if (reply.status == 401) {
        return FailureKind::Authentication;
      }
      return isTransientStatus(reply.status) ? FailureKind::Transient : FailureKind::Refused;
    case TransportReply::Outcome::TimedOut:
      return FailureKind::Transient;
    case TransportReply::Outcome::TooLarge:
      return FailureKind::Local;
    case TransportReply::Outcome::Failed:
      return reply.permanent ? FailureKind::Local : FailureKind::Transient;
  }
  return FailureKind::Local;
}

using Clock = std::chrono::steady_clock;

QString statusText(const TransportReply& reply) {
  QString text = QStringLiteral("Server replied: %1").arg(reply.status);
  // HTTP/2 carries no reason phrase: the text then ends with the number, as in "Server replied:
  // 503".
  if (!reply.reason.isEmpty()) {
    text += QLatin1Char(' ') + QString::fromLatin1(reply.reason);
  }
  return text;
}

// The cause of a failed attempt in the transport's or the server's words.
QString failureText(const TransportReply& reply) {
  return reply.outcome == TransportReply::Outcome::Answered ? statusText(reply) : reply.error;
}

}  // namespace

QByteArray userAgentText() {
  return QByteArray(kLibraryName) + QByteArrayLiteral(" v") + QByteArrayLiteral(ZARN_VERSION);
}

// Read again for each request. "5000" gives 5000; zero, negative numbers, other text and values
// too large for an int give the default.
int requestTimeoutMs() {
  bool ok = false;
  const int value = environmentText("ZARN_REQUEST_TIMEOUT_MS").trimmed().toInt(&ok);
  return ok && value > 0 ? value : kDefaultTimeoutMs;
}

Communicator::Communicator() : Communicator(std::make_unique<CurlTransport>()) {}

Communicator::Communicator(std::unique_ptr<HttpTransport> transport)
    : transport_(std::move(transport)) {}

Communicator::~Communicator() = default;

// Settings reach the transport only after a cipher suite and a CA certificate were found; on an
// error return it keeps what it had.
ReturnCode Communicator::initialize(const QString& caPath) {
  // Offered in the order of the allowed table.
  cipherNames_ = supportedAllowedCipherNames();
  if (cipherNames_.isEmpty()) {
    log::noteFailureKind(FailureKind::Local);
    ZLOG_ERROR() << "The system does not support allowed TLS/SSL cipher suites.";
    return CommunicationError;
  }
  TlsSettings settings;
  settings.cipherList = cipherNames_.join(QLatin1Char(':')).toLatin1();
  settings.tls13CipherList = tls13CipherNames().join(QLatin1Char(':')).toLatin1();
  int openError = 0;
  settings.caCertificates = loadCaCertificates(caPath, &caCount_, &openError);
  // Tested before the plain count below: a lack of resources while opening says nothing about
  // whether certificates exist, so it must not be reported as NoServerCertificate.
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
  // A URL that cannot be used fails the same way every time.
  log::noteFailureKind(FailureKind::Local);
  // The Local noted above stands for each return before the loop and is replaced once an attempt
  // has an outcome.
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

  // Built once and kept to the end of the call: outgoing holds only its address, and each attempt
  // sends it afresh. A caller's buffer inside it must last as long.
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

  // Comes after the last header is set, so that those added here are checked too.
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
  // A pointer into the request, which therefore must not change or go away before the loop ends.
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

  // Bytes of an earlier reply must not pass for the answer to this request if it fails.
  lastReplyBytes_.clear();
  outgoing.deadlineMs = retry_.attemptDeadlineMs;
  outgoing.resendable = requestSpec->isResendSafe();
  // A setting of zero or less still sends once.
  const int attempts = std::max(1, retry_.attempts);
  // Has no limit of its own: it ends because retryDelayMs() returns -1 from the last allowed
  // attempt on. With 3 attempts, the third failure goes to reportFailure().
  for (int attempt = 1;; ++attempt) {
    TransportReply reply;
    // The call's lines so far reach the file should the server keep it
    // waiting (the transport writes them then, see CurlTransport::perform).
    transport_->send(outgoing, &reply);
    if (!reply.tlsVersion.isEmpty()) {
      ZLOG_DEBUG() << "Negotiated" << reply.tlsVersion << reply.tlsCipher
                   << (reply.newConnection ? "on a new connection" : "on a reused connection");
    }
    if (reply.outcome == TransportReply::Outcome::Answered && reply.status >= 200 &&
        reply.status < 300) {
      log::noteFailureKind(FailureKind::None);
      return takeReply(reply, *requestSpec, replyText);
    }
    const FailureKind kind = failureKindOf(reply);
    log::noteFailureKind(kind);
    QString hint;
    if (kind == FailureKind::Transient) {
      // Negative means give up, perhaps with a hint set; 0 means repeat at once, without the flush
      // and the sleep.
      const qint64 delayMs = retryDelayMs(reply, *requestSpec, attempt, attempts, &hint);
      if (delayMs >= 0) {
        ZLOG_WARN() << "Attempt" << attempt << "of" << attempts << "failed:" << failureText(reply)
                    << "; trying again in" << delayMs << "ms";
        if (delayMs > 0) {
          // Whoever watches the log sees why the call pauses.
          log::flush();
          std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        continue;
      }
    }
    return reportFailure(reply, *requestSpec, outgoing.noProgressTimeoutMs, hint);
  }
}

ReturnCode Communicator::takeReply(const TransportReply& reply, const RequestSpec& requestSpec,
                                   QString* replyText) {
  // Deeper replies cost the parser and every re-serialisation more than any
  // answer of the service needs.
  if (jsonNestingDepth(reply.body) > kMaxReplyDepth) {
    // sendRequest() has already noted None for the 2xx status, so a reply refused here needs its
    // failure kind set again.
    log::noteFailureKind(FailureKind::Local);
    ZLOG_ERROR() << "The reply is nested deeper than" << kMaxReplyDepth
                 << "levels; it is refused unread";
    return InvalidServerResponse;
  }
  // A reply wanted as bytes stays bytes: its text is made only for the
  // debug line, when that is written.
  const QByteArray bytes = bytesUpToNul(reply.body);
  // Only one of the two results is filled: for a reply wanted as bytes, replyText stays as the
  // caller passed it.
  if (requestSpec.wantsReplyBytes()) {
    lastReplyBytes_ = bytes;
  } else {
    *replyText = QString::fromUtf8(bytes);
  }
  if (requestSpec.hasSecretReply()) {
    ZLOG_DEBUG() << "Success; the token endpoint's reply of" << reply.body.size()
                 << "bytes is not logged";
  } else {
    ZLOG_DEBUG() << "Success" << maskTokens(QString::fromUtf8(bytes));
  }
  return Ok;
}

// Gives the milliseconds to wait before the next attempt, or -1 for no further attempt. Whether
// the request may be repeated at all is decided first, then the number of attempts, then the time
// left.
qint64 Communicator::retryDelayMs(const TransportReply& reply, const RequestSpec& requestSpec,
                                  int attempt, int attempts, QString* hint) {
  const bool answered = reply.outcome == TransportReply::Outcome::Answered;
  // A server that answers 429 or 503 has not acted on the request.
  const bool declined = answered && (reply.status == 429 || reply.status == 503);
  // Precedes the attempt count so that the hint is set on the last attempt too. A 503 passes this
  // test; a timeout after which the request may have arrived does not.
  if (!requestSpec.isResendSafe() && reply.mayHaveArrived && !declined) {
    *hint = QStringLiteral(
        "; the server may have created the sign request before the failure, so it is not sent "
        "again: look with 'zarn request list' before signing again");
    return -1;
  }
  if (attempt >= attempts) {
    return -1;
  }
  const Clock::time_point now = Clock::now();
  // The clock starts at the first failure, not at the first send, and sendRequest() does not
  // restart it: later attempts and later requests share one limit.
  if (!retrying_) {
    retrying_ = true;
    firstFailure_ = now;
  }
  const qint64 leftMs =
      retry_.timeLimitMs -
      std::chrono::duration_cast<std::chrono::milliseconds>(now - firstFailure_).count();
  const qint64 askedMs =
      answered ? retryAfterMs(reply.retryAfter, QDateTime::currentDateTimeUtc()) : -1;
  // A wait named by the server replaces the backoff. With a limit of 30000 ms and 12000 ms gone,
  // 18000 are left: a wait of 5000 is returned as it is, while one of 20000 ends the retries
  // instead of being shortened.
  if (askedMs >= 0) {
    if (askedMs > leftMs) {
      *hint = QStringLiteral(
                  "; the server asked to wait %1 ms (Retry-After) before the next attempt, more "
                  "than the %2 ms left of the retry time limit")
                  .arg(askedMs)
                  .arg(std::max<qint64>(0, leftMs));
      return -1;
    }
    return askedMs;
  }
  if (leftMs <= 0) {
    return -1;
  }
  // Attempts count from 1, backoff steps from 0. The pause is cut to the time left: with 400 ms
  // left, a backoff of 1000 becomes 400.
  return std::min(backoffDelayMs(retry_, attempt - 1), leftMs);
}

ReturnCode Communicator::reportFailure(const TransportReply& reply, const RequestSpec& requestSpec,
                                       int noProgressTimeoutMs, const QString& hint) {
  const QByteArray hintText = hint.toUtf8();
  const QString what = failureText(reply);
  // Returns before the details are logged, so the body of a 401 is not written, and its own code
  // sets it apart from the other failures, which give CommunicationError.
  if (reply.outcome == TransportReply::Outcome::Answered && reply.status == 401) {
    ZLOG_WARN() << "Server returned:" << what;
    return AuthenticationNeeded;
  }
  // Redirects are not followed: a 3xx body is not the reply asked for.
  if (hintText.isEmpty()) {
    ZLOG_ERROR() << "Communication error:" << what;
  } else {
    ZLOG_ERROR() << "Communication error:" << what << hintText.constData();
  }
  // TimedOut covers two limits: this line names the no-progress one and would mislead when the
  // attempt's deadline ended the request.
  if (reply.outcome == TransportReply::Outcome::TimedOut && !reply.deadlineReached) {
    ZLOG_ERROR() << "No reply progress within" << noProgressTimeoutMs
                 << "ms; the request was aborted";
  }
  // A reply refused for its size is not kept, so there are no details.
  logErrorDetails(reply.body, requestSpec.hasSecretReply());
  return CommunicationError;
}

}  // namespace zarn
