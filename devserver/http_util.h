#pragma once

#include <httplib.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrlQuery>
#include <cstddef>

namespace zarn::devserver {

struct Reply {
  int status = 200;
  QByteArray body;
  QByteArray contentType = "application/json";
  QList<QPair<QByteArray, QByteArray>> headers;  // besides Content-Type
};

Reply jsonReply(int status, const QJsonObject& object);
// Every error the server gives is a JSON object with a "message".
Reply errorReply(int status, const QString& message);

// The request target as the client sent it: the path still percent-encoded,
// so that an encoded "/" inside a user name stays inside its segment.
struct Target {
  QString rawPath;
  QString rawQuery;
  QStringList segments;  // decoded segments below a base path
  QUrlQuery query;
  QString item(const QString& key) const { return query.queryItemValue(key, QUrl::FullyDecoded); }
  bool hasItem(const QString& key) const { return query.hasQueryItem(key); }
};

Target parseTarget(const httplib::Request& request);
// Splits the part of the path below base into decoded segments; false when
// the path does not lie below base.
bool segmentsBelow(const QString& base, Target& target);

// Bodies above this size are recorded only in part, and the sign route takes
// their payload out before it parses the rest as JSON.
constexpr std::size_t kLargeBodyBytes = 16u << 20;

// Standard Base64 with padding; anything else is refused rather than guessed at.
bool decodeBase64Strict(const QString& text, QByteArray& out);
bool decodeBase64Strict(const QByteArray& text, QByteArray& out);

QString headerValue(const httplib::Request& request, const char* name);
QByteArray bodyBytes(const httplib::Request& request);

}  // namespace zarn::devserver
