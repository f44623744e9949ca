// The library's only HTTPS transport: one instance per exported call, with
// the call's TLS settings, sending one request at a time and waiting for its
// reply in a local event loop.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include "core/return_code.h"

class QNetworkRequest;

namespace zarn {

class RequestSpec;

// "ZARNlib v0.3.11".
QByteArray userAgentText();

// The OpenSSL names of the cipher suites the library may offer, in order of
// preference.
const QStringList& allowedCipherNames();

// The transfer timeout of every request: "ZARN_REQUEST_TIMEOUT_MS" when it
// holds a positive integer, 120000 otherwise.
int requestTimeoutMs();

class Communicator : public QObject {
 public:
  Communicator();
  ~Communicator() override;

  // Allowed suites the backend supports, secure protocols, and the CA
  // certificates at caPath (a PEM file or a wildcard pattern) as the only
  // trusted issuers. Ok, CommunicationError or NoServerCertificate.
  ReturnCode initialize(const QString& caPath);

  // Sends one request to the absolute https URL of `request` and waits for
  // the reply. On Ok *replyText holds the reply body up to its first NUL;
  // on failure it is left alone. Ok, CommunicationError,
  // AuthenticationNeeded (HTTP 401), GeneralError or InternalError.
  ReturnCode sendRequest(QNetworkRequest* request, const RequestSpec* requestSpec,
                         QString* replyText);

  static void setUserAgent(QNetworkRequest& request);

  const QSslConfiguration& sslConfiguration() const { return sslConfiguration_; }

 private:
  QNetworkAccessManager manager_;
  QSslConfiguration sslConfiguration_;
};

}  // namespace zarn
