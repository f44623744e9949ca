// The transport on libcurl: one easy handle per call, reused for the call's
// requests, on the process-wide connection share and a multi handle lent by
// it.
#pragma once

#include <curl/curl.h>

#include "net/connection_share.h"
#include "net/http_transport.h"

namespace zarn {

class CurlTransport : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void setTlsSettings(const TlsSettings& settings) override { tls_ = settings; }
  void send(const TransportRequest& request, TransportReply* reply) override;

  // One request on its way; public for the TLS callbacks only.
  struct Transfer;

 private:
  bool prepareHandles();
  void configure(const TransportRequest& request, Transfer& transfer, curl_slist* headers);
  // Drives the transfer to its end, the no-progress timeout or the
  // whole-attempt deadline (0: none).
  void perform(Transfer& transfer, int timeoutMs, qint64 deadlineMs, TransportReply* reply);

  // Declared first, so that it ends after the handles that use it.
  ConnectionShare::Lease share_;
  CURL* easy_ = nullptr;
  TlsSettings tls_;
};

}  // namespace zarn
