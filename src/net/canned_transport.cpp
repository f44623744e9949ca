/*
 * Stands in for a server by handing out prepared replies in the order they were queued, one per
 * send(), while keeping a copy of every request it is given.
 */
#include "net/canned_transport.h"

namespace zarn {

void CannedTransport::addReply(int status, const QByteArray& body) {
  TransportReply reply;
  reply.outcome = TransportReply::Outcome::Answered;
  reply.status = status;
  reply.body = body;
  replies_.push_back(reply);
}

void CannedTransport::addOutcome(const TransportReply& reply) { replies_.push_back(reply); }

void CannedTransport::send(const TransportRequest& request, TransportReply* reply) {
  Sent sent;
  sent.method = request.method;
  sent.url = request.url;
  if (request.headers != nullptr) {
    sent.headers = *request.headers;
  }
  if (request.body != nullptr) {
    sent.body = request.body->toByteArray();
  }
  // Recorded before the queue is looked at, so a request that gets no reply is listed too.
  sent_.push_back(sent);
  if (replies_.empty()) {
    *reply = TransportReply();
    reply->error = QStringLiteral("No canned reply left");
    return;
  }
  *reply = replies_.front();
  replies_.pop_front();
  // As from a real transport: a body beyond the limit never arrives.
  if (reply->outcome == TransportReply::Outcome::Answered && reply->body.size() > kMaxReplyBytes) {
    // A body of exactly kMaxReplyBytes still arrives; beyond it the status stays but the body
    // goes.
    reply->outcome = TransportReply::Outcome::TooLarge;
    reply->error = QStringLiteral("Reply too large");
    reply->body.clear();
  }
}

}  // namespace zarn
