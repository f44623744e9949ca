#include "http_util.h"

#include <openssl/evp.h>

#include <QJsonDocument>
#include <QUrl>
#include <algorithm>
#include <cstring>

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

// The payload of a sign request can be over a gigabyte of text: decoded with
// OpenSSL in large blocks straight into the result, which also refuses any
// byte that is not a Base64 letter.
bool decodeBase64Strict(const QByteArray& text, QByteArray& out) {
  const qint64 size = text.size();
  if (size % 4 != 0) return false;
  const char* data = text.constData();
  // The last group of four may end in one or two '='; every other byte is a letter.
  int padding = 0;
  if (size > 0 && data[size - 1] == '=') ++padding;
  if (size > 1 && data[size - 2] == '=') ++padding;
  const qint64 groups = size / 4;
  const qint64 plainGroups = padding > 0 ? groups - 1 : groups;
  QByteArray decoded;
  decoded.resize(static_cast<int>(groups * 3 - padding));
  constexpr qint64 kGroupsPerStep = 1 << 20;
  auto* target = reinterpret_cast<unsigned char*>(decoded.data());
  const auto* source = reinterpret_cast<const unsigned char*>(data);
  for (qint64 group = 0; group < plainGroups; group += kGroupsPerStep) {
    const qint64 step = std::min(kGroupsPerStep, plainGroups - group);
    // EVP_DecodeBlock skips white space at the ends of its input (any
    // difference in length gives such a byte away) and reads '=' anywhere.
    for (const qint64 edge : {group * 4, (group + step) * 4 - 1})
      if (!isBase64Letter(data[edge])) return false;
    if (std::memchr(data + group * 4, '=', static_cast<size_t>(step * 4)) != nullptr) return false;
    if (EVP_DecodeBlock(target + group * 3, source + group * 4, static_cast<int>(step * 4)) !=
        step * 3)
      return false;
  }
  if (padding > 0) {
    const QByteArray last = text.right(4);
    for (int i = 0; i < 4 - padding; ++i)
      if (!isBase64Letter(last.at(i))) return false;
    const auto result =
        QByteArray::fromBase64Encoding(last, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.size() != 3 - padding) return false;
    std::copy(result.decoded.begin(), result.decoded.end(), decoded.begin() + plainGroups * 3);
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
