#include "http_util.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace zarn::devserver {

Reply jsonReply(int status, const QJsonObject& object) {
  Reply reply;
  reply.status = status;
  reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  return reply;
}

Reply errorReply(int status, const QString& message) {
  return jsonReply(status, QJsonObject{{QStringLiteral("message"), message}});
}

Target parseTarget(const httplib::Request& request) {
  Target target;
  const QString raw = QString::fromStdString(request.target);
  const int mark = raw.indexOf(QLatin1Char('?'));
  target.rawPath = mark < 0 ? raw : raw.left(mark);
  target.rawQuery = mark < 0 ? QString() : raw.mid(mark + 1);
  target.query.setQuery(target.rawQuery);
  return target;
}

bool segmentsBelow(const QString& base, Target& target) {
  if (!target.rawPath.startsWith(base)) return false;
  const QString rest = target.rawPath.mid(base.size());
  target.segments.clear();
  if (rest.isEmpty()) return true;
  for (const QString& segment : rest.split(QLatin1Char('/')))
    target.segments << QUrl::fromPercentEncoding(segment.toUtf8());
  return true;
}

bool decodeBase64Strict(const QString& text, QByteArray& out) {
  static const QRegularExpression pattern(
      QStringLiteral("^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"));
  if (!pattern.match(text).hasMatch()) return false;
  const auto result =
      QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!result) return false;
  out = result.decoded;
  return true;
}

QString headerValue(const httplib::Request& request, const char* name) {
  return QString::fromStdString(request.get_header_value(name));
}

QByteArray bodyBytes(const httplib::Request& request) {
  return QByteArray(request.body.data(), static_cast<int>(request.body.size()));
}

}  // namespace zarn::devserver
