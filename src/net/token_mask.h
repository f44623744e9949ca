// Masking of the token values that replies of the authentication server
// carry, so that reply texts can be logged.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn {

inline constexpr const char kTokenMask[] = "********";

// The text with the value of every "access_token", "refresh_token" and
// "id_token" member replaced by kTokenMask, wherever the member stands (also
// nested, or in text that is not valid JSON as a whole).
QString maskTokens(const QString& text);
QString maskTokens(const QByteArray& utf8);

}  // namespace zarn
