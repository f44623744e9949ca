#include "config/ini_grammar.h"

#include <limits>

#include "config/utf16_text.h"

namespace zarn::ini {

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

int octalDigit(char ch) { return ch >= '0' && ch <= '7' ? ch - '0' : -1; }

std::u16string::value_type unit(unsigned value) {
  return static_cast<std::u16string::value_type>(value & 0xFFFF);
}

std::u16string::value_type latin1(char ch) { return unit(static_cast<unsigned char>(ch)); }

// The text being read, and the number of the physical line at an offset
// (lines end with "\n", "\r\n" or a lone "\r"). Offsets only grow.
class Text {
 public:
  Text(const char* data, std::size_t size) : data_(data), size_(size) {}
  char at(std::size_t i) const { return data_[i]; }
  std::size_t size() const { return size_; }
  const char* bytes(std::size_t i) const { return data_ + i; }

  int lineAt(std::size_t offset) {
    for (; counted_ < offset && counted_ < size_; ++counted_) {
      const char ch = data_[counted_];
      const bool ends =
          ch == '\n' || (ch == '\r' && (counted_ + 1 >= size_ || data_[counted_ + 1] != '\n'));
      // A host may hand over more lines than an int counts: the last stays.
      if (ends && line_ < std::numeric_limits<int>::max()) ++line_;
    }
    return line_;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t counted_ = 0;
  int line_ = 1;
};

struct LogicalLine {
  std::size_t start = 0;
  std::size_t end = 0;                     // one past the last byte
  std::size_t equals = std::string::npos;  // the first "=" outside quotes
};

// Skips a comment that starts at `i` (its ";" or "#") and the line space
// after it; the offset after them.
std::size_t skipComment(const Text& data, std::size_t i) {
  while (i < data.size() && !isLineBreak(data.at(i))) ++i;
  while (i < data.size() && isLineSpace(data.at(i))) ++i;
  return i;
}

// The next logical line from *pos on. A line break inside quotes or right
// after a backslash does not end the line; a ";" outside quotes starts a
// comment that runs to the end of the physical line, and so does a "#" that
// starts a line when the options make it a comment. False at the end.
bool nextLine(const Text& data, const Options& options, std::size_t* pos, LogicalLine* line) {
  const std::size_t size = data.size();
  std::size_t start = *pos;
  while (start < size && isLineSpace(data.at(start))) {
    ++start;
  }
  bool inQuotes = false;
  std::size_t equals = std::string::npos;
  std::size_t i = start;
  while (i < size) {
    const char ch = data.at(i++);
    if (ch == '=') {
      if (!inQuotes && equals == std::string::npos) equals = i - 1;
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
    } else if (ch == ';' || (ch == '#' && options.hashComments && i == start + 1)) {
      if (i == start + 1) {
        i = skipComment(data, i);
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
std::u16string unescapeKey(const Text& data, std::size_t from, std::size_t to) {
  std::u16string key;
  std::size_t i = from;
  while (i < to) {
    const char ch = data.at(i);
    if (ch == '\\') {
      key += u'/';
      ++i;
      continue;
    }
    std::size_t digits = 0;
    std::size_t first = i + 1;
    if (ch == '%' && i + 1 < to) {
      digits = data.at(i + 1) == 'U' ? 4 : 2;
      first = data.at(i + 1) == 'U' ? i + 2 : i + 1;
    }
    unsigned value = 0;
    bool ok = digits > 0 && first + digits <= to;
    for (std::size_t d = 0; ok && d < digits; ++d) {
      const int digit = hexDigit(data.at(first + d));
      ok = digit >= 0;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!ok) {
      key += latin1(ch);
      ++i;
      continue;
    }
    key += unit(value);
    i = first + digits;
  }
  return key;
}

void chopTrailingBlanks(std::u16string* text, std::size_t limit) {
  std::size_t n = text->size();
  while (n > limit && (text->at(n - 1) == u' ' || text->at(n - 1) == u'\t')) {
    --n;
  }
  text->resize(n);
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

enum class Escape { Done, OutOfInput };

// One backslash escape, *i just after the backslash: C's single-character
// escapes, "\x" with any number of hex digits, octal digits, or a line break
// (a continuation). Other characters are dropped. OutOfInput when the value
// ends inside the escape (what was decoded so far is kept).
Escape readEscape(const Text& data, std::size_t* i, std::size_t to, std::u16string* text) {
  if (*i >= to) return Escape::OutOfInput;
  const char code = data.at((*i)++);
  if (const char plain = simpleEscape(code)) {
    *text += latin1(plain);
    return Escape::Done;
  }
  int (*digitOf)(char) = nullptr;
  unsigned base = 0;
  unsigned value = 0;
  if (code == 'x') {
    if (*i >= to) return Escape::OutOfInput;
    if (hexDigit(data.at(*i)) >= 0) {
      digitOf = hexDigit;
      base = 16;
    }
  } else if (octalDigit(code) >= 0) {
    digitOf = octalDigit;
    base = 8;
    value = static_cast<unsigned>(octalDigit(code));
  } else if (isLineBreak(code) && *i < to && isLineBreak(data.at(*i)) && data.at(*i) != code) {
    ++*i;  // "\r\n" and "\n\r" are one line break
  }
  if (digitOf == nullptr) return Escape::Done;
  while (*i < to && digitOf(data.at(*i)) >= 0) {
    value = value * base + static_cast<unsigned>(digitOf(data.at((*i)++)));
  }
  *text += unit(value);
  return *i < to ? Escape::Done : Escape::OutOfInput;
}

// The text of a value: quotes group (keeping blanks and commas), backslash
// escapes, blanks around an unquoted text dropped (but not those an escape
// made). A bare comma makes the value a list: true is returned and the text
// is of no use.
bool unescapeValue(const Text& data, std::size_t from, std::size_t to, std::u16string* text) {
  bool isList = false;
  bool inQuotes = false;
  bool quoted = false;  // the current element had quotes: no blank is dropped
  bool skipBlanks = true;
  bool reachedEnd = true;
  std::size_t chopLimit = 0;
  std::size_t i = from;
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
      std::size_t j = i + 1;
      while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',') ++j;
      appendUtf8(data.bytes(i), j - i, text);
      i = j;
    }
  }
  if (reachedEnd && !quoted) chopTrailingBlanks(text, chopLimit);
  return isList;
}

void readValue(const Text& data, std::size_t from, std::size_t to, Entry* entry) {
  entry->kind = ValueKind::Text;
  if (unescapeValue(data, from, to, &entry->text)) {
    entry->kind = ValueKind::List;
    entry->text.clear();
    return;
  }
  // "@@" is how the writer keeps a text that starts with "@"; any other
  // "@...)" is the type notation, which is not read here.
  const std::u16string& text = entry->text;
  if (text.size() >= 2 && text[0] == u'@' && text[1] == u'@') {
    entry->text.erase(0, 1);
  } else if (!text.empty() && text.front() == u'@' && text.back() == u')') {
    entry->kind = ValueKind::Typed;
    entry->text.clear();
  }
}

bool isAsciiSpace(char ch) { return isLineSpace(ch) || ch == '\v' || ch == '\f'; }

bool equalsIgnoringAsciiCase(const Text& data, std::size_t from, std::size_t to, const char* word) {
  std::size_t i = from;
  for (; i < to && *word != '\0'; ++i, ++word) {
    char ch = data.at(i);
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != *word) return false;
  }
  return i == to && *word == '\0';
}

// A "[name]" line: the name runs to the first "]" of the line, or to its
// end when there is none.
Section readSection(const Text& data, const LogicalLine& line) {
  std::size_t close = line.start + 1;
  while (close < line.end && data.at(close) != ']') ++close;
  Section section;
  section.closed = close < line.end;
  for (std::size_t i = close + 1; section.closed && i < line.end; ++i) {
    section.closed = isBlank(data.at(i));
  }
  std::size_t from = line.start + 1;
  std::size_t to = close;
  while (from < to && isAsciiSpace(data.at(from))) ++from;
  while (to > from && isAsciiSpace(data.at(to - 1))) --to;
  section.general = equalsIgnoringAsciiCase(data, from, to, "general");
  section.name = unescapeKey(data, from, to);
  return section;
}

}  // namespace

void parse(const char* bytes, std::size_t size, const Options& options, Visitor& visitor) {
  if (size >= 3 && bytes[0] == '\xef' && bytes[1] == '\xbb' && bytes[2] == '\xbf') {
    bytes += 3;
    size -= 3;
  }
  Text data(bytes, size);
  std::size_t pos = 0;
  LogicalLine line;
  while (nextLine(data, options, &pos, &line)) {
    const int number = data.lineAt(line.start);
    bool goOn = true;
    if (data.at(line.start) == '[') {
      Section section = readSection(data, line);
      section.line = number;
      goOn = visitor.section(section);
    } else if (line.equals == std::string::npos) {
      goOn = visitor.unrecognised(number);
    } else {
      std::size_t keyEnd = line.equals;
      while (keyEnd > line.start && isBlank(data.at(keyEnd - 1))) --keyEnd;
      Entry entry;
      entry.key = unescapeKey(data, line.start, keyEnd);
      entry.line = number;
      readValue(data, line.equals + 1, line.end, &entry);
      goOn = visitor.entry(entry);
    }
    if (!goOn) return;
  }
}

}  // namespace zarn::ini
