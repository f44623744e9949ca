// The library's only HTTPS transport as the server layer sees it: one
// instance per exported call, with the call's TLS settings, sending one
// request at a time and turning each outcome into a return code and the log
// lines. The bytes move through an HttpTransport (libcurl unless a test or
// fuzz target hands in another).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

#include "core/return_code.h"
#include "net/http_transport.h"
#include "net/retry_policy.h"

namespace zarn {

class HttpRequest;
class RequestSpec;

// "ZARNlib v0.3.11".
QByteArray userAgentText();

// The no-progress timeout of every request: "ZARN_REQUEST_TIMEOUT_MS" when it
// holds a positive integer, 120000 otherwise.
int requestTimeoutMs();

class Communicator {
 public:
  Communicator();
  explicit Communicator(std::unique_ptr<HttpTransport> transport);
  ~Communicator();
  Communicator(const Communicator&) = delete;
  Communicator& operator=(const Communicator&) = delete;

  // Allowed suites the TLS library supports, TLS 1.2 at least, and the CA
  // certificates at caPath (a PEM file or a wildcard pattern) as the only
  // trusted issuers. Ok, CommunicationError or NoServerCertificate.
  ReturnCode initialize(const QString& caPath);

  // Sends one request to the absolute https URL of `request` and waits for
  // the reply. On Ok *replyText holds the reply body up to its first NUL;
  // on failure it is left alone. A transient failure (no connection, a
  // reset, a timeout, 408, 429, 500, 502, 503, 504) is tried again as the
  // retry settings allow, with a warning line per retry; a request that is
  // not resend-safe only when the server cannot have taken it. Ok,
  // CommunicationError,
  // AuthenticationNeeded (HTTP 401), InvalidServerResponse (a reply nested
  // deeper than kMaxReplyDepth), GeneralError or InternalError (a header
  // value with a control character).
  // The request gets the User-Agent and content-type headers.
  ReturnCode sendRequest(HttpRequest* request, const RequestSpec* requestSpec, QString* replyText);

  static void setUserAgent(HttpRequest& request);

  // How this call retries; RetrySettings::from("", "") until set.
  void setRetrySettings(const RetrySettings& settings) { retry_ = settings; }
  const RetrySettings& retrySettings() const { return retry_; }
  // The body of the last successful reply to a request that wanted its
  // bytes (RequestSpec::wantsReplyBytes()), up to its first NUL; empty after
  // any other request.
  const QByteArray& lastReplyBytes() const { return lastReplyBytes_; }

  // What initialize() configured: the TLS 1.2 suites in the order offered,
  // and the number of trusted certificates.
  const QStringList& cipherNames() const { return cipherNames_; }
  int caCertificateCount() const { return caCount_; }

 private:
  ReturnCode takeReply(const TransportReply& reply, const RequestSpec& requestSpec,
                       QString* replyText);
  // The wait before the next attempt after a transient failure, or -1 when
  // there is none; *hint then may get what the error line adds.
  qint64 retryDelayMs(const TransportReply& reply, const RequestSpec& requestSpec, int attempt,
                      int attempts, QString* hint);
  ReturnCode reportFailure(const TransportReply& reply, const RequestSpec& requestSpec,
                           int noProgressTimeoutMs, const QString& hint);

  std::unique_ptr<HttpTransport> transport_;
  RetrySettings retry_ = RetrySettings::from(QString(), QString());
  // The call's retry time limit counts from its first failed attempt.
  bool retrying_ = false;
  std::chrono::steady_clock::time_point firstFailure_;
  QStringList cipherNames_;
  int caCount_ = 0;
  QByteArray lastReplyBytes_;
};

}  // namespace zarn
