// A transport that answers from a queue instead of a server; see
// http_transport.h for how tests and fuzz targets wire it in.
#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <vector>

#include "net/http_transport.h"

namespace zarn {

class CannedTransport : public HttpTransport {
 public:
  struct Sent {
    QByteArray method;
    QByteArray url;
    HeaderList headers;
    QByteArray body;
  };

  // Queues the reply of the next request that finds the queue at this point.
  void addReply(int status, const QByteArray& body);
  void addOutcome(const TransportReply& reply);
  // A request that finds the queue empty fails as a refused connection.

  const std::vector<Sent>& sent() const { return sent_; }
  const TlsSettings& tlsSettings() const { return tls_; }

  void setTlsSettings(const TlsSettings& settings) override { tls_ = settings; }
  void send(const TransportRequest& request, TransportReply* reply) override;

 private:
  std::deque<TransportReply> replies_;
  std::vector<Sent> sent_;
  TlsSettings tls_;
};

}  // namespace zarn
