#include "http_util.h"

#include <QJsonDocument>
#include <QUrl>
#include <algorithm>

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

namespace {

bool isBase64Letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

}  // namespace

bool decodeBase64Strict(const QString& text, QByteArray& out) {
  // A character outside Latin-1 becomes '?', which the check refuses.
  return decodeBase64Strict(text.toLatin1(), out);
}

// Checked byte by byte rather than with a regular expression: the payload of
// a sign request can be over a gigabyte of text.
bool decodeBase64Strict(const QByteArray& text, QByteArray& out) {
  const int size = text.size();
  if (size % 4 != 0) return false;
  // Up to two '=' close the last group of four; every other byte is a letter.
  int letters = size;
  if (letters > 0 && text.at(letters - 1) == '=') --letters;
  if (letters > 0 && text.at(letters - 1) == '=' && size - letters == 1) --letters;
  const char* data = text.constData();
  for (int i = 0; i < letters; ++i)
    if (!isBase64Letter(data[i])) return false;
  // Qt 5 sizes its output as size * 3 / 4 in an int, which overflows from
  // about 700 MB of text on: decode in whole groups of four, step by step.
  constexpr int kStep = 4 << 20;
  QByteArray decoded;
  decoded.reserve(size / 4 * 3);
  for (int offset = 0; offset < size; offset += kStep) {
    const int step = std::min(kStep, size - offset);
    const auto result = QByteArray::fromBase64Encoding(QByteArray::fromRawData(data + offset, step),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return false;
    decoded.append(result.decoded);
  }
  out = decoded;
  return true;
}

QString headerValue(const httplib::Request& request, const char* name) {
  return QString::fromStdString(request.get_header_value(name));
}

QByteArray bodyBytes(const httplib::Request& request) {
  return QByteArray(request.body.data(), static_cast<int>(request.body.size()));
}

}  // namespace zarn::devserver
