/*
 * Turns a RequestSpec into the bytes of its body, with the content kind choosing form fields, JSON
 * or nothing. requestBodyParts() makes that choice and returns a ready JSON body as parts;
 * buildRequestBody() joins the same result into one array.
 */
#include "net/request_body.h"

#include <QList>
#include <QUrl>

#include "core/json_writer.h"
#include "logging/log.h"

namespace zarn {

RequestSpec::RequestSpec(const QString& url, const QString& method) : url_(url), method_(method) {}

namespace {

QByteArray formBody(const QMap<QString, QString>& fields) {
  QList<QByteArray> pairs;
  pairs.reserve(fields.size());
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
    // Key and value are encoded apart, so a separator inside them stays data: field "a&b" with
    // value "1=2" becomes a%26b=1%3D2. QMap yields the pairs in key order.
    pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
  }
  QByteArray body;
  for (int i = 0; i < pairs.size(); ++i) {
    if (i > 0) {
      body.append('&');
    }
    body.append(pairs.at(i));
  }
  return body;
}

BodyParts jsonBody(const RequestSpec& requestSpec) {
  // A log text replaces the body in the log only; what is sent is chosen below.
  if (requestSpec.hasLogText()) {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:"
                 << requestSpec.logText();
  } else if (requestSpec.hasJsonBody()) {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:"
                 << QString::fromUtf8(requestSpec.jsonBody().toByteArray());
  } else {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:"
                 << requestSpec.jsonDocument();
  }
  if (requestSpec.hasJsonBody()) {
    return requestSpec.jsonBody();
  }
  // A null document means an empty body, not a written "null".
  if (requestSpec.jsonDocument().isNull()) {
    return BodyParts();
  }
  return BodyParts(writeJson(requestSpec.jsonDocument(), QJsonDocument::Compact));
}

}  // namespace

BodyParts requestBodyParts(const RequestSpec& requestSpec) {
  switch (requestSpec.contentKind()) {
    case ContentKind::Form:
      return BodyParts(formBody(requestSpec.formFields()));
    case ContentKind::Json:
      return jsonBody(requestSpec);
    case ContentKind::None:
      break;
  }
  return BodyParts();
}

QByteArray buildRequestBody(const RequestSpec& requestSpec) {
  return requestBodyParts(requestSpec).toByteArray();
}

}  // namespace zarn
