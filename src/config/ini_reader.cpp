#include "config/ini_reader.h"

namespace zarn {

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool isLineBreak(char ch) { return ch == '\n' || ch == '\r'; }
bool isLineSpace(char ch) { return isBlank(ch) || isLineBreak(ch); }

int hexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

struct LogicalLine {
  int start = 0;
  int end = 0;      // one past the last byte
  int equals = -1;  // the first "=" outside quotes
};

// The next logical line from *pos on. A line break inside quotes or right
// after a backslash does not end the line; a ";" outside quotes starts a
// comment that runs to the end of the physical line. False at the end.
bool nextLine(const QByteArray& data, int* pos, LogicalLine* line) {
  const int size = data.size();
  int start = *pos;
  while (start < size && isLineSpace(data.at(start))) {
    ++start;
  }
  bool inQuotes = false;
  int equals = -1;
  int i = start;
  while (i < size) {
    const char ch = data.at(i++);
    if (ch == '=') {
      if (!inQuotes && equals < 0) equals = i - 1;
    } else if (isLineBreak(ch)) {
      if (i == start + 1) {
        ++start;
      } else if (!inQuotes) {
        --i;
        break;
      }
    } else if (ch == '\\') {
      if (i < size) {
        const char escaped = data.at(i++);
        if (i < size && isLineBreak(escaped) && isLineBreak(data.at(i)) && data.at(i) != escaped) {
          ++i;
        }
      }
    } else if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (ch == ';') {
      if (i == start + 1) {
        while (i < size && !isLineBreak(data.at(i))) ++i;
        while (i < size && isLineSpace(data.at(i))) ++i;
        start = i;
      } else if (!inQuotes) {
        --i;
        break;
      }
    }
  }
  *pos = i;
  line->start = start;
  line->end = i;
  line->equals = equals;
  return i > start;
}

// Key bytes: "%XX" and "%UXXXX" stand for one character, a backslash for
// "/"; everything else is Latin-1.
QString unescapeKey(const QByteArray& data, int from, int to) {
  QString key;
  int i = from;
  while (i < to) {
    const char ch = data.at(i);
    if (ch == '\\') {
      key += QLatin1Char('/');
      ++i;
      continue;
    }
    int digits = 0;
    int first = i + 1;
    if (ch == '%' && i + 1 < to) {
      digits = data.at(i + 1) == 'U' ? 4 : 2;
      first = data.at(i + 1) == 'U' ? i + 2 : i + 1;
    }
    uint value = 0;
    bool ok = digits > 0 && first + digits <= to;
    for (int d = 0; ok && d < digits; ++d) {
      const int digit = hexDigit(data.at(first + d));
      ok = digit >= 0;
      value = value * 16 + static_cast<uint>(digit);
    }
    if (!ok) {
      key += QLatin1Char(ch);
      ++i;
      continue;
    }
    key += QChar(static_cast<ushort>(value));
    i = first + digits;
  }
  return key;
}

void chopTrailingBlanks(QString* text, int limit) {
  int n = text->size();
  while (n > limit &&
         (text->at(n - 1) == QLatin1Char(' ') || text->at(n - 1) == QLatin1Char('\t'))) {
    --n;
  }
  text->truncate(n);
}

char simpleEscape(char ch) {
  switch (ch) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
      return ch;
    default:
      return '\0';
  }
}

int octalDigit(char ch) { return ch >= '0' && ch <= '7' ? ch - '0' : -1; }

enum class Escape { Done, OutOfInput };

// One backslash escape, *i just after the backslash: C's single-character
// escapes, "\x" with any number of hex digits, octal digits, or a line break
// (a continuation). Other characters are dropped. OutOfInput when the value
// ends inside the escape (what was decoded so far is kept).
Escape readEscape(const QByteArray& data, int* i, int to, QString* text) {
  if (*i >= to) return Escape::OutOfInput;
  const char code = data.at((*i)++);
  if (const char plain = simpleEscape(code)) {
    *text += QLatin1Char(plain);
    return Escape::Done;
  }
  int (*digitOf)(char) = nullptr;
  uint base = 0;
  uint value = 0;
  if (code == 'x') {
    if (*i >= to) return Escape::OutOfInput;
    if (hexDigit(data.at(*i)) >= 0) {
      digitOf = hexDigit;
      base = 16;
    }
  } else if (octalDigit(code) >= 0) {
    digitOf = octalDigit;
    base = 8;
    value = static_cast<uint>(octalDigit(code));
  } else if (isLineBreak(code) && *i < to && isLineBreak(data.at(*i)) && data.at(*i) != code) {
    ++*i;  // "\r\n" and "\n\r" are one line break
  }
  if (digitOf == nullptr) return Escape::Done;
  while (*i < to && digitOf(data.at(*i)) >= 0) {
    value = value * base + static_cast<uint>(digitOf(data.at((*i)++)));
  }
  *text += QChar(static_cast<ushort>(value));
  return *i < to ? Escape::Done : Escape::OutOfInput;
}

// The text of a value: quotes group (keeping blanks and commas), backslash
// escapes, blanks around an unquoted text dropped (but not those an escape
// made). A bare comma makes the value a list: true is returned and the text
// is of no use.
bool unescapeValue(const QByteArray& data, int from, int to, QString* text) {
  bool isList = false;
  bool inQuotes = false;
  bool quoted = false;  // the current element had quotes: no blank is dropped
  bool skipBlanks = true;
  bool reachedEnd = true;
  int chopLimit = 0;
  int i = from;
  while (true) {
    if (skipBlanks) {
      while (i < to && isBlank(data.at(i))) ++i;
      skipBlanks = false;
      chopLimit = text->size();
    }
    if (i >= to) break;
    const char ch = data.at(i);
    if (ch == '\\') {
      ++i;
      if (readEscape(data, &i, to, text) == Escape::OutOfInput) {
        reachedEnd = false;
        break;
      }
      chopLimit = text->size();
    } else if (ch == '"') {
      ++i;
      quoted = true;
      inQuotes = !inQuotes;
      skipBlanks = !inQuotes;
    } else if (ch == ',' && !inQuotes) {
      isList = true;
      text->clear();
      quoted = false;
      ++i;
      skipBlanks = true;
    } else {
      int j = i + 1;
      while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',') ++j;
      *text += QString::fromUtf8(data.constData() + i, j - i);
      i = j;
    }
  }
  if (reachedEnd && !quoted) chopTrailingBlanks(text, chopLimit);
  return isList;
}

IniValue valueOf(const QByteArray& data, int from, int to) {
  IniValue value;
  if (unescapeValue(data, from, to, &value.text)) {
    value.kind = IniValue::Kind::List;
    value.text.clear();
    return value;
  }
  // "@@" is how the writer keeps a text that starts with "@"; any other
  // "@...)" is the type notation, which is not read here.
  if (value.text.startsWith(QLatin1String("@@"))) {
    value.text.remove(0, 1);
  } else if (value.text.startsWith(QLatin1Char('@')) && value.text.endsWith(QLatin1Char(')'))) {
    value.kind = IniValue::Kind::Typed;
    value.text.clear();
  }
  return value;
}

// A "[name]" line: whether it opens the general section.
bool opensGeneralSection(const QByteArray& data, const LogicalLine& line) {
  int close = data.indexOf(']', line.start);
  if (close < 0 || close >= line.end) close = line.end;
  const QByteArray name = data.mid(line.start + 1, close - line.start - 1).trimmed();
  return name.compare("general", Qt::CaseInsensitive) == 0;
}

}  // namespace

QHash<QString, IniValue> readIniGeneralSection(const QByteArray& content) {
  const QByteArray data = content.startsWith("\xef\xbb\xbf") ? content.mid(3) : content;
  QHash<QString, IniValue> values;
  bool inGeneral = true;
  int pos = 0;
  LogicalLine line;
  while (nextLine(data, &pos, &line)) {
    const char first = data.at(line.start);
    if (first == '[') {
      inGeneral = opensGeneralSection(data, line);
      continue;
    }
    if (!inGeneral || line.equals < 0) {
      continue;
    }
    int keyEnd = line.equals;
    while (keyEnd > line.start && isBlank(data.at(keyEnd - 1))) --keyEnd;
    values.insert(unescapeKey(data, line.start, keyEnd), valueOf(data, line.equals + 1, line.end));
  }
  return values;
}

}  // namespace zarn
