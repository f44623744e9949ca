/*
 * Checks the INI reader in two ways: a table of small inputs with the expected value of key A, and
 * random inputs whose results are compared with Qt's own. Both hand the bytes of a whole file to
 * readIniGeneralSection and look keys up in the hash of IniValue it returns. The table states the
 * syntax rule by rule, while the random tests reach combinations that nobody would write down,
 * with QSettings as the reference for the syntax and QString::fromUtf8 for the decoding. Fixed
 * seeds make a failing input come back on the next run.
 */
#include "config/ini_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <random>
#include <string>

namespace zarn {
namespace {

using Kind = IniValue::Kind;

// One input and what the reader must make of key A. When present is false, kind and text are
// filler that the test does not read.
struct SyntaxCase {
  const char* name;
  QByteArray content;
  bool present;
  Kind kind;
  const char* text;  // UTF-8, for Kind::Text
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// SyntaxCase. Without it a failure would show the bytes of the struct.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class IniSyntaxTest : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(IniSyntaxTest, ValueOfKeyA) {
  const SyntaxCase& c = GetParam();
  const QHash<QString, IniValue> values = readIniGeneralSection(c.content);
  const auto found = values.constFind(QStringLiteral("A"));
  // Fatal on a mismatch, because the checks below dereference found, which is not allowed for the
  // end iterator.
  ASSERT_EQ(found != values.constEnd(), c.present);
  if (!c.present) {
    return;
  }
  EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(c.kind));
  if (c.kind == Kind::Text) {
    EXPECT_EQ(found->text.toUtf8(), QByteArray(c.text));
  }
}

SyntaxCase text(const char* name, const QByteArray& content, const char* value) {
  return {name, content, true, Kind::Text, value};
}
SyntaxCase absent(const char* name, const QByteArray& content) {
  return {name, content, false, Kind::Text, ""};
}
// The empty text is not an expectation: the test compares text for Kind::Text alone.
SyntaxCase kind(const char* name, const QByteArray& content, Kind k) {
  return {name, content, true, k, ""};
}

// Backslashes are doubled where the file itself must hold an escape: in VariantNotation the reader
// sees a backslash and a zero, not a NUL byte, which would end the QByteArray built from the
// literal. The byte order mark has a literal of its own because "\xbfA" would be read as one
// longer hex escape. In LineContinuation the backslash and the line break vanish but the two
// blanks after them stay, giving "a  b". The names become part of the test names, so they must be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniSyntaxTest,
    ::testing::Values(
        text("Plain", "A=value\n", "value"),
        text("BlanksAroundKeyAndValueAreDropped", "  A \t=  v w \t\n", "v w"),
        text("QuotesKeepBlanksAndCommas", "A=\"  a, b \"\n", "  a, b "),
        text("SemicolonStartsAComment", "A=v ;comment\n", "v"),
        text("SemicolonInsideQuotes", "A=\"v;w\"\n", "v;w"),
        text("HashIsNoComment", "#A=1\nA=v#w\n", "v#w"),
        text("EqualsSignInTheValue", "A==v=w\n", "=v=w"),
        text("BackslashEscapes", "A=\\t\\x41\\101\\\\\\\"\n", "\tAA\\\""),
        text("LineContinuation", "A=a\\\n  b\n", "a  b"),
        text("QuotedLineBreak", "A=\"a\nb\"\n", "a\nb"),
        text("CarriageReturnLineFeed", "B=1\r\nA=v\r\n", "v"),
        text("LaterValueWins", "A=1\nA=2\n", "2"),
        text("GeneralHeaderIsTheTopLevel", "[x]\nA=1\n[General]\nA=2\n", "2"),
        text("GeneralHeaderInAnyCase", "[ general ]\nA=3\n", "3"),
        absent("OtherSectionIsNotTheTopLevel", "[client]\nA=1\n"),
        absent("KeyNamesAreCaseSensitive", "a=1\n"), text("PercentEscapedKey", "%41=v\n", "v"),
        text("LineWithoutEqualsSignIsSkipped", "junk\nA=v\n", "v"), text("EmptyValue", "A=\n", ""),
        text("Utf8Value", "A=/srv/zertifik\xc3\xa4t/ca.crt\n", "/srv/zertifik\xc3\xa4t/ca.crt"),
        text("Utf8EscapedInQuotes", "A=\"j\xc3\xb6rg\"\n", "j\xc3\xb6rg"),
        text("ByteOrderMarkIsSkipped",
             "\xef\xbb\xbf"
             "A=v\n",
             "v"),
        text("AtSignInsideTheText", "A=https://user@host/\n", "https://user@host/"),
        text("LeadingAtSignWithoutParenthesis", "A=@home\n", "@home"),
        text("DoubledAtSignIsOneAtSign", "A=@@Variant(x)\n", "@Variant(x)"),
        kind("BareCommaMakesAList", "A=/srv/a,b.pem\n", Kind::List),
        kind("VariantNotation", "A=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n", Kind::Typed),
        kind("ByteArrayNotation", "A=@ByteArray(/etc/ca.pem)\n", Kind::Typed),
        kind("QuotedNotation", "A=\"@Variant(x)\"\n", Kind::Typed),
        kind("EscapedAtSign", "A=\\x40Variant(x)\n", Kind::Typed),
        kind("OctalAtSign", "A=\\100ByteArray(x)\n", Kind::Typed)),
    [](const auto& param) { return std::string(param.param.name); });

// ---- QSettings as the reference -------------------------------------------

// Random files of lines that mix the syntax's special characters; whatever
// QSettings reads as text or a list, the reader reads alike. Values in the
// type notation are left out: QSettings would decode them.
QByteArray randomIniFile(std::mt19937& random) {
  // The quote and the backslash are listed twice, which doubles their chance of being picked.
  static const char* const kPieces[] = {
      "A",  "B",  "=",    "\n", "\r\n",     "\r",   " ",     "\t",   "\"",        "\"",
      "\\", "\\", ",",    ";",  "#",        "x",    "1",     "0",    "7",         "8",
      "f",  "n",  "t",    "U",  "%",        "%41",  "[",     "]",    "[General]", "[x]",
      "'",  "?",  "\\\n", "\f", "\xc3\xa4", "\xff", "\\x41", "\\101"};
  // Besides the plain names there are keys with blanks around them, percent notations of A and B,
  // a commented-out key, and keys that open a section first.
  static const char* const kKeys[] = {"A",   "B", " A",     "A ", "%41",          "A\t",
                                      "\tB", "a", "%U0042", ";A", "[General]\nA", "[x]\nA"};
  static const char* const kEnds[] = {"\n", "\r\n", "\r", "\n\n", ""};
  // Taking the table by reference keeps its array type. Passed by value it would decay to a
  // pointer, and the sizeof division would no longer give the number of entries.
  const auto pick = [&random](const auto& table) {
    return table[random() % (sizeof table / sizeof table[0])];
  };
  QByteArray content;
  const int lines = 1 + static_cast<int>(random() % 4);
  for (int line = 0; line < lines; ++line) {
    // About one line in five gets no key, so that it starts with arbitrary pieces.
    if (random() % 5 != 0) {
      content.append(pick(kKeys));
      content.append(random() % 3 != 0 ? "=" : " = ");
    }
    const int pieces = static_cast<int>(random() % 12);
    for (int piece = 0; piece < pieces; ++piece) {
      content.append(pick(kPieces));
    }
    // The empty end lets a line run into the next one, or leaves the file without a final line
    // break.
    content.append(pick(kEnds));
  }
  return content;
}

TEST(IniReaderAgainstQSettings, ReadsTextAndListsAsQSettingsDoes) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The standard fixes the sequence of mt19937, and the generator uses plain remainders instead of
  // library distributions, whose results may differ between implementations.
  std::mt19937 random(20240611);
  // Both count looked-up keys, not files: two keys in 3000 files give at most 6000.
  int texts = 0;
  int lists = 0;
  for (int n = 0; n < 3000; ++n) {
    const QByteArray content = randomIniFile(random);
    // A path of its own per file: QSettings caches what it read per path.
    const QString path = dir.filePath(QStringLiteral("%1.ini").arg(n));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out the buffered bytes, which QSettings needs to find on disk.
    file.close();
    const QHash<QString, IniValue> mine = readIniGeneralSection(content);
    QSettings reference(path, QSettings::IniFormat);
    // Without a codec Qt 5 takes the bytes as Latin-1, and "\xc3\xa4" would come out as two
    // characters instead of one.
    reference.setIniCodec("UTF-8");
    for (const QString& key : {QStringLiteral("A"), QStringLiteral("B")}) {
      const auto found = mine.constFind(key);
      if (found != mine.constEnd() && found->kind == Kind::Typed) {
        continue;
      }
      const QVariant expected = reference.value(key);
      // Hex, because the content has control characters and bytes that are not valid UTF-8.
      SCOPED_TRACE(content.toHex().toStdString() + " key " + key.toStdString());
      if (!expected.isValid()) {
        EXPECT_EQ(found, mine.constEnd());
      } else if (expected.type() == QVariant::StringList) {
        ++lists;
        ASSERT_NE(found, mine.constEnd());
        EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(Kind::List));
      } else {
        ++texts;
        ASSERT_EQ(expected.type(), QVariant::String);
        ASSERT_NE(found, mine.constEnd());
        EXPECT_EQ(static_cast<int>(found->kind), static_cast<int>(Kind::Text));
        EXPECT_EQ(found->text, expected.toString());
      }
    }
  }
  // The files must have reached both outcomes often enough to mean something.
  EXPECT_GT(texts, 1000);
  EXPECT_GT(lists, 50);
}

// Bytes of a value that are no part of the syntax are read as UTF-8 the way
// QString::fromUtf8 reads them, malformed sequences and byte order marks
// included.
TEST(IniReaderAgainstQString, ReadsValueBytesAsFromUtf8Does) {
  // Lone lead and continuation bytes, overlong forms, a surrogate, cut-off sequences and a value
  // past U+10FFFF. Neighbours may also complete each other: "\xc3" followed by "\xa4" is a valid
  // character. No piece holds a quote, comma, backslash or blank, so the value stays one plain
  // text.
  static const char* const kPieces[] = {"a",
                                        "\xc3\xa4",
                                        "\xc3",
                                        "\xa4",
                                        "\x80",
                                        "\xbf",
                                        "\xc0\xaf",
                                        "\xc1",
                                        "\xf5",
                                        "\xff",
                                        "\xef\xbb\xbf",
                                        "\xed\xa0\x80",
                                        "\xe0\x80",
                                        "\xe2\x82",
                                        "\xf0\x9f",
                                        "\xf0\x9f\x98\x80",
                                        "\xf4\x90\x80\x80",
                                        "\xef\xbf\xbf"};
  std::mt19937 random(20270101);
  for (int n = 0; n < 20000; ++n) {
    QByteArray bytes;
    const int pieces = 1 + static_cast<int>(random() % 8);
    for (int piece = 0; piece < pieces; ++piece) {
      bytes.append(kPieces[random() % (sizeof kPieces / sizeof kPieces[0])]);
    }
    // The key comes first, so a byte order mark among the pieces belongs to the value and not to
    // the start of the file.
    const QHash<QString, IniValue> values = readIniGeneralSection("A=" + bytes + "\n");
    const auto found = values.constFind(QStringLiteral("A"));
    ASSERT_NE(found, values.constEnd()) << bytes.toHex().toStdString();
    EXPECT_EQ(found->text, QString::fromUtf8(bytes)) << bytes.toHex().toStdString();
  }
}

}  // namespace
}  // namespace zarn
