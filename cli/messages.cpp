/*
 * Writes the command's messages to stderr, one line each. Errors and notes share printLine, which
 * adds the "zarn: " prefix and escapes the text; only notes look at the quiet flag first. That
 * flag is a plain global without a lock, so it is to be set before other threads call note().
 */
#include "messages.h"

#include <cstdio>

namespace zarn::cli {

namespace {

bool g_quiet = false;

bool isBidiControl(char16_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

QString hexDigits(char16_t c, int width) {
  return QString::number(static_cast<unsigned>(c), 16)
      .toUpper()
      .rightJustified(width, QLatin1Char('0'));
}

void printLine(const QString& message) {
  std::fprintf(stderr, "zarn: %s\n", printable(message).toLocal8Bit().constData());
}

}  // namespace

QString printable(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    // ESC (0x1B) comes out as \x1B and a newline as \x0A, which keeps a message on one line. A
    // backslash passes unchanged, so the result is for reading, not for decoding back.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out += QStringLiteral("\\x") + hexDigits(c, 2);
    } else if (isBidiControl(c)) {
      out += QStringLiteral("\\u") + hexDigits(c, 4);
    } else {
      out += ch;
    }
  }
  return out;
}

void setQuiet(bool quiet) { g_quiet = quiet; }

bool quiet() { return g_quiet; }

void reportError(const QString& message) { printLine(message); }

void note(const QString& message) {
  if (!g_quiet) {
    printLine(message);
  }
}

}  // namespace zarn::cli
