#include "net/request_spec.h"

#include <QList>
#include <QUrl>

#include "logging/log.h"

namespace zarn {

RequestSpec::RequestSpec(const QString& url, const QString& method) : url_(url), method_(method) {}

namespace {

QByteArray formBody(const QMap<QString, QString>& fields) {
  QList<QByteArray> pairs;
  pairs.reserve(fields.size());
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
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

QByteArray jsonBody(const RequestSpec& spec) {
  if (spec.hasLogText()) {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:" << spec.logText();
  } else if (spec.hasJsonBody()) {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:"
                 << QString::fromUtf8(spec.jsonBody());
  } else {
    ZLOG_DEBUG() << "POST message Json content before bytearray transform:" << spec.jsonDocument();
  }
  if (spec.hasJsonBody()) {
    return spec.jsonBody();
  }
  if (spec.jsonDocument().isNull()) {
    return QByteArray();
  }
  return spec.jsonDocument().toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray buildRequestBody(const RequestSpec& spec) {
  switch (spec.contentKind()) {
    case ContentKind::Form:
      return formBody(spec.formFields());
    case ContentKind::Json:
      return jsonBody(spec);
    case ContentKind::None:
      break;
  }
  return QByteArray();
}

}  // namespace zarn
