#include "net/url_encoding.h"

#include <QUrl>

namespace zarn {

QString encodeQuery(const QueryItems& items) {
  QString query;
  for (const auto& [name, value] : items) {
    if (!query.isEmpty()) {
      query += QLatin1Char('&');
    }
    query += encodePathSegment(name) + QLatin1Char('=') + encodePathSegment(value);
  }
  return query;
}

QString encodePathSegment(const QString& segment) {
  // With nothing excluded or included, only the unreserved set stays.
  return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

bool isUsablePathSegment(const QString& segment) {
  return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
}

}  // namespace zarn
