#include "net/token_mask.h"

#include <QRegularExpression>

namespace zarn {

QString maskTokens(const QString& text) {
  // A string value with its escapes, or any bare value up to the next
  // delimiter: a server that sends a token as a number must not leak it
  // either. A string cut short (no closing quote) is masked to its end.
  static const QRegularExpression pattern(QStringLiteral(
      R"re(("(?:access_token|refresh_token|id_token)"\s*:\s*)(?:"(?:[^"\\]|\\.)*(?:"|\\?$)|[^\s,}\]]+))re"));
  QString masked = text;
  masked.replace(pattern,
                 QStringLiteral("\\1\"") + QLatin1String(kTokenMask) + QStringLiteral("\""));
  return masked;
}

QString maskTokens(const QByteArray& utf8) { return maskTokens(QString::fromUtf8(utf8)); }

}  // namespace zarn
