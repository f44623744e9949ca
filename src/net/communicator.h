// The library's only HTTPS transport as the server layer sees it: one
// instance per exported call, with the call's TLS settings, sending one
// request at a time and turning each outcome into a return code and the log
// lines. The bytes move through an HttpTransport (libcurl unless a test or
// fuzz target hands in another).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/return_code.h"
#include "net/http_transport.h"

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
  // on failure it is left alone. Ok, CommunicationError,
  // AuthenticationNeeded (HTTP 401), InvalidServerResponse (a reply nested
  // deeper than kMaxReplyDepth), GeneralError or InternalError (a header
  // value with a control character).
  // The request gets the User-Agent and content-type headers.
  ReturnCode sendRequest(HttpRequest* request, const RequestSpec* requestSpec, QString* replyText);

  static void setUserAgent(HttpRequest& request);

  // The body of the last successful reply to a request that wanted its
  // bytes (RequestSpec::wantsReplyBytes()), up to its first NUL; empty after
  // any other request.
  const QByteArray& lastReplyBytes() const { return lastReplyBytes_; }

  // What initialize() configured: the TLS 1.2 suites in the order offered,
  // and the number of trusted certificates.
  const QStringList& cipherNames() const { return cipherNames_; }
  int caCertificateCount() const { return caCount_; }

 private:
  std::unique_ptr<HttpTransport> transport_;
  QStringList cipherNames_;
  int caCount_ = 0;
  QByteArray lastReplyBytes_;
};

}  // namespace zarn
