#include "net/token_mask.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace zarn {

namespace {

const QString& maskText() {
  static const QString text = QLatin1String(kTokenMask);
  return text;
}

// Whitespace as JSON (and Qt's parser) knows it.
bool isJsonSpace(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
         c == QLatin1Char('\r');
}

int skipSpace(const QString& text, int i) {
  while (i < text.size() && isJsonSpace(text.at(i))) {
    ++i;
  }
  return i;
}

// From the opening quote at `start` to just after the closing one, or to the
// end of a string that does not close.
int skipString(const QString& text, int start) {
  int i = start + 1;
  while (i < text.size()) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\\')) {
      i += 2;
    } else if (c == QLatin1Char('"')) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return text.size();
}

int hexValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// The text of a string literal between its quotes, decoded as Qt's parser
// decodes it: an unknown escape stands for the character itself.
QString decodeString(const QString& text, int begin, int end) {
  QString decoded;
  for (int i = begin; i < end; ++i) {
    QChar c = text.at(i);
    if (c != QLatin1Char('\\') || i + 1 >= end) {
      decoded += c;
      continue;
    }
    c = text.at(++i);
    switch (c.unicode()) {
      case 'b':
        decoded += QChar(0x08);
        break;
      case 'f':
        decoded += QChar(0x0C);
        break;
      case 'n':
        decoded += QLatin1Char('\n');
        break;
      case 'r':
        decoded += QLatin1Char('\r');
        break;
      case 't':
        decoded += QLatin1Char('\t');
        break;
      case 'u': {
        int value = 0;
        int digits = 0;
        while (digits < 4 && i + 1 + digits < end && hexValue(text.at(i + 1 + digits)) >= 0) {
          value = value * 16 + hexValue(text.at(i + 1 + digits));
          ++digits;
        }
        if (digits == 4) {
          decoded += QChar(static_cast<ushort>(value));
          i += 4;
        } else {
          decoded += c;
        }
        break;
      }
      default:
        decoded += c;
        break;
    }
  }
  return decoded;
}

// Past one value starting at `start`: a string, a bracketed value with
// everything nested in it, or a bare word up to the next delimiter. A value
// that does not end runs to the end of the text.
int skipValue(const QString& text, int start) {
  if (start >= text.size()) {
    return start;
  }
  const QChar first = text.at(start);
  if (first == QLatin1Char('"')) {
    return skipString(text, start);
  }
  if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
    int depth = 0;
    int i = start;
    while (i < text.size()) {
      const QChar c = text.at(i);
      if (c == QLatin1Char('"')) {
        i = skipString(text, i);
        continue;
      }
      if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
        ++depth;
      } else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    return text.size();
  }
  int i = start;
  while (i < text.size() && !isJsonSpace(text.at(i)) && text.at(i) != QLatin1Char(',') &&
         text.at(i) != QLatin1Char('}') && text.at(i) != QLatin1Char(']')) {
    ++i;
  }
  return i;
}

// Every value after a quoted token name and ":" replaced in place.
QString maskInPlace(const QString& text) {
  QString out;
  out.reserve(text.size());
  int i = 0;
  while (i < text.size()) {
    if (text.at(i) != QLatin1Char('"')) {
      out += text.at(i++);
      continue;
    }
    const int end = skipString(text, i);
    // A string that does not close is never followed by ":".
    const int colon = skipSpace(text, end);
    if (colon < text.size() && text.at(colon) == QLatin1Char(':') &&
        isTokenMemberName(decodeString(text, i + 1, end - 1))) {
      const int value = skipSpace(text, colon + 1);
      out += text.mid(i, value - i);
      out += QLatin1Char('"') + maskText() + QLatin1Char('"');
      i = skipValue(text, value);
      continue;
    }
    out += text.mid(i, end - i);
    i = end;
  }
  return out;
}

QString maskFormPairs(const QString& text) {
  // One per thread: a shared expression takes a lock of Qt's at every
  // match, which another thread may hold at a fork() for good.
  thread_local const QRegularExpression pattern(
      QStringLiteral(R"re(((?:^|[&?\s])(?:access_token|refresh_token|id_token)=)[^&\s]*)re"),
      QRegularExpression::CaseInsensitiveOption);
  QString masked = text;
  masked.replace(pattern, QStringLiteral("\\1") + maskText());
  return masked;
}

// A string value may itself be a text with tokens in it (a server's
// message quoting a reply): such strings are masked as texts of their own.
bool mentionsTokenName(const QString& text) {
  for (const char* token : {"access_token", "refresh_token", "id_token"}) {
    if (text.contains(QLatin1String(token), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

bool needsMasking(const QJsonValue& value) {
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (isTokenMemberName(it.key()) || needsMasking(it.value())) {
        return true;
      }
    }
  } else if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) {
      if (needsMasking(element)) {
        return true;
      }
    }
  } else if (value.isString()) {
    return mentionsTokenName(value.toString());
  }
  return false;
}

// Whether masking can change `value`: only strings and what holds them. A
// number is left where it is: written back through QJsonValue, an integer
// beyond a double's precision would lose digits.
bool mayHoldMaskedText(const QJsonValue& value) {
  return value.isObject() || value.isArray() || value.isString();
}

QJsonValue masked(const QJsonValue& value) {
  if (value.isObject()) {
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (isTokenMemberName(it.key())) {
        it.value() = maskText();
      } else if (mayHoldMaskedText(it.value())) {
        it.value() = masked(it.value());
      }
    }
    return object;
  }
  if (value.isArray()) {
    QJsonArray array = value.toArray();
    for (auto it = array.begin(); it != array.end(); ++it) {
      if (mayHoldMaskedText(*it)) {
        *it = masked(*it);
      }
    }
    return array;
  }
  if (value.isString() && mentionsTokenName(value.toString())) {
    return maskTokens(value.toString());
  }
  return value;
}

QJsonValue rootOf(const QJsonDocument& document) {
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace

bool isTokenMemberName(const QString& name) {
  for (const char* token : {"access_token", "refresh_token", "id_token"}) {
    if (name.compare(QLatin1String(token), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

QJsonDocument maskTokenMembers(const QJsonDocument& document) {
  const QJsonValue root = masked(rootOf(document));
  return root.isArray() ? QJsonDocument(root.toArray()) : QJsonDocument(root.toObject());
}

QString maskTokens(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    return maskFormPairs(maskInPlace(text));
  }
  if (!needsMasking(rootOf(document))) {
    return text;
  }
  const QJsonDocument expected = maskTokenMembers(document);
  // The text in place is only kept when it says exactly what the masked
  // document says; whatever the scan missed, the document does not.
  const QString inPlace = maskInPlace(text);
  QJsonParseError inPlaceError{};
  if (QJsonDocument::fromJson(inPlace.toUtf8(), &inPlaceError) == expected &&
      inPlaceError.error == QJsonParseError::NoError) {
    return inPlace;
  }
  return QString::fromUtf8(expected.toJson(QJsonDocument::Compact));
}

QString maskTokens(const QByteArray& utf8) { return maskTokens(QString::fromUtf8(utf8)); }

}  // namespace zarn
