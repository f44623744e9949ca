// The description of one request: relative URL, method and, for a POST, the
// body in form or JSON encoding.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QMap>
#include <QString>

#include "net/body_parts.h"

namespace zarn {

enum class ContentKind : int { None = 0, Form = 1, Json = 2 };

class RequestSpec {
 public:
  explicit RequestSpec(const QString& url, const QString& method = QStringLiteral("GET"));

  const QString& url() const { return url_; }
  const QString& method() const { return method_; }

  ContentKind contentKind() const { return contentKind_; }
  void setContentKind(ContentKind kind) { contentKind_ = kind; }

  // QMap keeps the names in ascending order of their UTF-16 code units; a
  // name given twice keeps the last value.
  const QMap<QString, QString>& formFields() const { return formFields_; }
  void addFormField(const QString& name, const QString& value) { formFields_.insert(name, value); }

  const QJsonDocument& jsonDocument() const { return jsonDocument_; }
  void setJsonDocument(const QJsonDocument& document) { jsonDocument_ = document; }

  // A JSON body already serialised, sent as it is in place of the document:
  // a body that carries the caller's data can outgrow what a QJsonDocument
  // (whose strings are UTF-16 QStrings) can hold, and is sent in parts.
  bool hasJsonBody() const { return hasJsonBody_; }
  const BodyParts& jsonBody() const { return jsonBody_; }
  void setJsonBody(const BodyParts& body) {
    jsonBody_ = body;
    hasJsonBody_ = true;
  }

  // A body that must not be logged whole (the sign request can carry the
  // caller's data, megabytes of it) has a short stand-in for the log.
  bool hasLogText() const { return hasLogText_; }
  const QString& logText() const { return logText_; }
  void setLogText(const QString& text) {
    logText_ = text;
    hasLogText_ = true;
  }

  // The reply carries credentials (the token endpoint's): the log gets its
  // size and status only, never its body, whatever shape it has.
  bool hasSecretReply() const { return secretReply_; }
  void setSecretReply() { secretReply_ = true; }
  // The reply is wanted as its bytes (Communicator::lastReplyBytes()), not
  // as text: the sender leaves the reply text alone.
  bool wantsReplyBytes() const { return replyBytes_; }
  void setWantsReplyBytes() { replyBytes_ = true; }

  // A request that the server acts on each time it arrives (the sign POST,
  // unless the server takes an Idempotency-Key): sent again only when the
  // server cannot have taken it.
  bool isResendSafe() const { return resendSafe_; }
  void setResendUnsafe() { resendSafe_ = false; }

 private:
  QString url_;
  QString method_;
  ContentKind contentKind_ = ContentKind::None;
  QMap<QString, QString> formFields_;
  QJsonDocument jsonDocument_;
  BodyParts jsonBody_;
  bool hasJsonBody_ = false;
  QString logText_;
  bool hasLogText_ = false;
  bool secretReply_ = false;
  bool resendSafe_ = true;
  bool replyBytes_ = false;
};

// The body of the descriptor; empty for ContentKind::None.
BodyParts requestBodyParts(const RequestSpec& requestSpec);
// The same body in one array.
QByteArray buildRequestBody(const RequestSpec& requestSpec);

}  // namespace zarn
