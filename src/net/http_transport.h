// The seam between the Communicator and the network: one request out, one
// outcome back. CurlTransport is the real one; CannedTransport answers from
// a queue, so that tests and fuzz targets can feed the server layer and the
// workflow steps any reply without a server:
//
//   auto canned = std::make_unique<CannedTransport>();
//   canned->addReply(200, replyBytes);            // one per request, in order
//   CannedTransport* replies = canned.get();
//   Communicator communicator(std::move(canned));  // then initialize(caPath)
//   serverApi.setCommunicator(&communicator);      // steps use serverApi
//   ... replies->sent() holds what was sent.
//
// A transport knows nothing of endpoints, tokens or JSON: the Communicator
// turns its outcome into a return code and the log lines.
#pragma once

#include <QByteArray>
#include <QString>

#include "net/body_parts.h"
#include "net/http_request.h"

namespace zarn {

// How the TLS connections of a call are set up.
struct TlsSettings {
  QByteArray cipherList;       // TLS 1.2 suites, OpenSSL names joined by ":"
  QByteArray tls13CipherList;  // TLS 1.3 suites, joined by ":"
  QByteArray caCertificates;   // PEM: the only trusted issuers
};

// What to send. Nothing is owned; everything stays valid during send().
struct TransportRequest {
  QByteArray method;                    // "GET" or "POST"
  QByteArray url;                       // absolute, percent-encoded as it goes out
  const HeaderList* headers = nullptr;  // every header line; the transport adds none
  const BodyParts* body = nullptr;      // POST only; may be empty
  int noProgressTimeoutMs = 0;          // abort when no byte moves for this long
  qint64 deadlineMs = 0;                // abort when the attempt lasts longer; 0: no bound
  // false: the request goes out at most once, also when a reused connection
  // turns out to be closed (the server may have taken it before it closed).
  bool resendable = true;
};

struct TransportReply {
  enum class Outcome {
    Answered,  // an HTTP status came back (any status, 401 and 500 too)
    Failed,    // no answer: refused, TLS failure, reset, bad URL ...
    TimedOut,  // no progress within the timeout
    TooLarge,  // the reply body grew beyond kMaxReplyBytes
  };
  Outcome outcome = Outcome::Failed;
  int status = 0;      // of an answered request
  QByteArray reason;   // its reason phrase; empty over HTTP/2
  QByteArray body;     // of an answered request (or what came of a failed one)
  QString error;       // the transport's words for a request not answered
  QString tlsVersion;  // the negotiated protocol and suite, when known
  QString tlsCipher;
  bool newConnection = false;  // false: an open connection was reused
  QByteArray retryAfter;       // the Retry-After header of an answered request
  // false when nothing of the request can have reached the server: no
  // connection was made, or not a byte of its body was read for sending.
  bool mayHaveArrived = true;
  bool deadlineReached = false;  // TimedOut by the whole-attempt bound
  // A failure that the network cannot mend: the server's certificate does
  // not verify, the URL or protocol cannot be used.
  bool permanent = false;
};

class HttpTransport {
 public:
  // A reply larger than this is refused before it is held whole.
  static constexpr qint64 kMaxReplyBytes = qint64{64} << 20;

  virtual ~HttpTransport() = default;

  virtual void setTlsSettings(const TlsSettings& settings) = 0;
  virtual void send(const TransportRequest& request, TransportReply* reply) = 0;
};

}  // namespace zarn
