// Qt's indented form written straight from a reply's text: the same bytes as
// QJsonDocument::fromJson(text).toJson(Indented) wherever it is taken, and
// not taken where it could differ.
#include "core/json_indent.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringList>

namespace zarn {
namespace {

// The expected bytes come from Qt itself: the text is parsed into a document and written out
// again. Text that Qt cannot parse becomes a null document, so the comparison only means something
// for valid JSON.
QByteArray qtIndented(const QByteArray& text) {
  return QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented);
}

// Every text here must be taken, and the result must match Qt byte for byte. Key order is part of
// that: a QJsonObject keeps its keys sorted, so the members b, a, B, _, aa, a_, A have to come out
// as A, B, _, a, a_, aa, b.
TEST(JsonIndent, WritesWhatQtWrites) {
  // The two neighbouring literals around "results" have no comma between them, so the compiler
  // joins them into a single document.
  const char* const texts[] = {
      "{}",
      "[]",
      " \t\r\n{ } \n",
      R"({"a":{},"b":[],"c":[{}],"d":[[]],"e":[[],{}]})",
      R"({"s":"a\/b\b\f\n\r\t\"\\x","t":"","u":" ~!#$%&'()*+,-./:;<=>?@[]^_`{|}"})",
      R"([100000,123456789012345,-5,0,-123456789012345,7])",
      R"([100000000000000,10000000000,-100000000000000,999999999999999,1000000,20])",
      R"({"b":1,"a":2,"B":3,"_":4,"aa":5,"a_":6,"A":7})",
      R"({"k":true,"n":null,"f":false,"l":[true,false,null]})",
      R"([ 1 , 2 ,[ 3 , { "z" : [ ] , "y" : { } } ] ])",
      R"({"results":[{"id":"1","status":"resolved","size":4096,"mechanism_type":null},)"
      R"({"status":"pending","id":"2","size":0}],"count":2})",
      R"({"nested":{"deeper":{"deepest":{"x":[[[[1]]]]}}}})",
  };
  for (const char* text : texts) {
    QByteArray out;
    // A bound of 1 << 20 bytes is far above any of these outputs, so a failure here comes from the
    // text and not from its size.
    ASSERT_TRUE(indentLikeQt(text, 1 << 20, &out)) << text;
    EXPECT_EQ(out, qtIndented(text)) << text;
  }
}

// Texts whose rewriting is not certain, or that are not JSON at all: left to
// Qt (which rejects the latter).
TEST(JsonIndent, LeavesToQtWhatItCannotBeSureOf) {
  // Several of these are valid JSON that Qt accepts, such as 1.5, -0 and an escaped quote in a
  // key. The 16-digit integer is one digit longer than the longest ones taken above. In the b, a,
  // b case the repeated keys are not neighbours, so comparing each key only with the one before it
  // in the text would miss them.
  const char* const texts[] = {
      "",
      "5",
      R"("text")",
      R"({"a":1.5})",
      R"({"a":1e5})",
      R"({"a":-0})",
      R"({"a":1234567890123456})",
      R"({"a":01})",
      R"({"a":"\u00e9"})",
      "{\"a\":\"\xc3\xa9\"}",
      "{\"a\":\"\x7f\"}",
      "{\"a\":\"\x01\"}",
      R"({"a\"b":1})",
      R"({"a":1,"a":2})",
      R"({"b":1,"a":2,"b":3})",
      R"({"a":1,})",
      R"([1,])",
      R"({"a" 1})",
      R"({"a":1} x)",
      R"({"a":1}{})",
      R"({"a":tru})",
      R"({"a":"unterminated})",
      R"({"a":"\x"})",
      "[",
      "{\"a\":[1,2}",
  };
  for (const char* text : texts) {
    QByteArray out;
    EXPECT_FALSE(indentLikeQt(text, 1 << 20, &out)) << text;
  }
}

TEST(JsonIndent, StopsAtTheFirstNulAndAtTheSizeBound) {
  QByteArray text("{\"a\":[1,2]}");
  QByteArray out;
  // The NUL is added as a one-byte array because a plain C string literal would end at it and lose
  // the junk behind it.
  ASSERT_TRUE(indentLikeQt(text + QByteArray(1, '\0') + "junk", 1 << 20, &out));
  EXPECT_EQ(out, qtIndented(text));
  // Kept in a local because the same out is handed to the next calls. With four blanks per level
  // and a final newline the text takes 42 bytes, so a bound of 42 is enough and 41 is refused: the
  // bound is inclusive.
  const qint64 size = out.size();
  EXPECT_TRUE(indentLikeQt(text, size, &out));
  EXPECT_FALSE(indentLikeQt(text, size - 1, &out));
}

// Random documents of the kinds taken, in random key order and spacing.
class RandomText {
 public:
  explicit RandomText(quint32 seed) : random_(seed) {}

  QByteArray value(int depth) {
    // Kinds 5 and 6 are the containers, and they are drawn only up to depth 4. Beyond that
    // bounded(5) yields scalars alone, which ends the recursion between value, object and array.
    const int kind = static_cast<int>(random_.bounded(depth > 4 ? 5 : 7));
    switch (kind) {
      case 0:
        return string();
      case 1:
        // Gives -1000000 to 999999. Zero is printed as 0 and never as -0, which the indenter would
        // refuse.
        return QByteArray::number(static_cast<qint64>(random_.bounded(2000000)) - 1000000);
      case 2:
        return random_.bounded(2) ? "true" : "false";
      case 3:
        return "null";
      case 4:
        // The remainder is at most 999999999999998, so the number has no more than 15 digits and
        // stays within what is taken.
        return QByteArray::number(static_cast<qint64>(random_.generate64() % 999999999999999ull));
      case 5:
        return array(depth + 1);
      default:
        return object(depth + 1);
    }
  }

  QByteArray object(int depth) {
    const int count = static_cast<int>(random_.bounded(6));
    QStringList keys;
    QByteArray text = "{" + blank();
    for (int i = 0; i < count; ++i) {
      QByteArray key = string(true);
      // A repeated key is dropped, as an object with duplicates would be refused and break the
      // final count. The object may therefore have fewer members than count. Comparing the raw
      // text is enough because keys are built without escapes.
      if (keys.contains(QString::fromLatin1(key))) continue;
      keys << QString::fromLatin1(key);
      // The current key is already in the list, so a size of 1 means the first member, which takes
      // no comma.
      if (!keys.isEmpty() && keys.size() > 1) text += "," + blank();
      text += key + blank() + ":" + blank() + value(depth) + blank();
    }
    return text + "}";
  }

  QByteArray array(int depth) {
    const int count = static_cast<int>(random_.bounded(5));
    QByteArray text = "[" + blank();
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += "," + blank();
      text += value(depth) + blank();
    }
    return text + "]";
  }

 private:
  QByteArray blank() {
    static const char* const blanks[] = {"", "", "", " ", "\n", "\t ", "\r\n  "};
    return blanks[random_.bounded(7)];
  }

  QByteArray string(bool key = false) {
    static const char* const pieces[] = {"a",   "B",   "z",   "_",   "0",    " ",
                                         "-",   "~",   "{",   "]",   "\\\"", "\\\\",
                                         "\\/", "\\n", "\\t", "\\b", "\\f",  "\\r"};
    const int count = static_cast<int>(random_.bounded(key ? 4 : 8));
    QByteArray text = "\"";
    // Keys use only the first 10 pieces, which hold no backslash, since escaped keys are left to
    // Qt. Values use all 18. A key has 0 to 3 pieces, so empty and repeated keys do occur.
    for (int i = 0; i < count; ++i) text += pieces[random_.bounded(key ? 10 : 18)];
    return text + "\"";
  }

  QRandomGenerator random_;
};

TEST(JsonIndent, RandomDocumentsComeOutAsQtWritesThem) {
  RandomText random(20270101);
  int taken = 0;
  for (int i = 0; i < 400; ++i) {
    const QByteArray text = i % 2 == 0 ? random.object(0) : random.array(0);
    QByteArray out;
    if (!indentLikeQt(text, 1 << 24, &out)) continue;
    ++taken;
    ASSERT_EQ(out, qtIndented(text)) << text.constData();
  }
  // A refused text is skipped in the loop, so this count is what turns a refusal into a failure
  // instead of quietly lowering the coverage.
  EXPECT_EQ(taken, 400);
}

}  // namespace
}  // namespace zarn
