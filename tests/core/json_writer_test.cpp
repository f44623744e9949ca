// Our JSON writer against Qt's: the same bytes for every document, compact
// and indented, whatever its strings and numbers hold.
#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cmath>
#include <limits>

namespace zarn {
namespace {

// Compares both formats without stopping at the first difference. The compact text is printed in
// either case, to identify the document.
void expectSameAsQt(const QJsonDocument& document) {
  for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
    EXPECT_EQ(writeJson(document, format), document.toJson(format))
        << document.toJson(QJsonDocument::Compact).constData();
  }
}

// The number 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one it would
// end in 992. The texts also cover a lone surrogate, an escaped quote in a key and empty
// containers at several depths.
TEST(JsonWriter, WritesWhatQtWrites) {
  const char* const texts[] = {
      "{}",
      "[]",
      R"({"a":{},"b":[],"c":[{}],"d":[[]],"e":[[],{}],"f":{"g":{}}})",
      R"([[],[[]],{},[{}]])",
      R"({"s":"a\/b\b\f\n\r\t\"\\x\u0001\u001f\u007f","t":"","u":" ~!#$%&'()*+,-./:;<=>?@[]^_`{|}"})",
      R"({"e":"\u00e9\u20ac\ud83d\ude00","lone":"\ud800","k\u00e9y":1,"k\"q":2})",
      R"([0,-0,1,-1,1.5,-2.25e-7,1e300,123456789012345678,9007199254740993,0.1,1e21,1e-7])",
      R"({"b":1,"a":2,"B":3,"_":4,"aa":5,"a_":6,"A":7})",
      R"({"k":true,"n":null,"f":false,"l":[true,false,null]})",
      R"({"request":{"id":"7b1c","signature":"QUJD+/==","modulus":"AQAB"},"status":"signed"})",
      R"({"nested":{"deeper":{"deepest":{"x":[[[[1,{"y":[]}]]]]}}}})",
  };
  for (const char* text : texts) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A text that failed to parse would leave a null document, and the comparison could then pass
    // without testing the text.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
    expectSameAsQt(document);
  }
  expectSameAsQt(QJsonDocument());
  // Infinity and an undefined value cannot be spelled in JSON text, so this array is built
  // directly.
  expectSameAsQt(QJsonDocument(QJsonArray{std::numeric_limits<double>::infinity(),
                                          std::numeric_limits<qint64>::min(),
                                          QJsonValue(QJsonValue::Undefined), QString()}));
}

// Random documents: strings from all of UTF-16 (lone surrogates too), numbers
// of every size, deep nesting, and levels beyond the writer's blank run.
class RandomDocument {
 public:
  explicit RandomDocument(quint32 seed) : random_(seed) {}

  QJsonValue value(int depth) {
    // Past depth 5 only kinds 0 to 4 remain, none of them a container, so the recursion ends.
    // Strings have two of the kinds and are drawn twice as often as the other scalars.
    switch (random_.bounded(depth > 5 ? 5 : 7)) {
      case 0:
        return string();
      case 1:
        return static_cast<qint64>(random_.generate64());
      case 2:
        // A factor in [0, 1) times a power from 10^-20 to 10^19, so both very small and very large
        // values appear, though no negative ones.
        return random_.generateDouble() * std::pow(10.0, random_.bounded(40) - 20);
      case 3:
        return random_.bounded(3) == 0 ? QJsonValue() : QJsonValue(random_.bounded(2) == 0);
      case 4:
        return string();
      case 5:
        return array(depth + 1);
      default:
        return object(depth + 1);
    }
  }

  QJsonObject object(int depth) {
    QJsonObject object;
    for (int i = static_cast<int>(random_.bounded(6)); i > 0; --i) {
      // Inserting a key that is already present replaces its value, so the object can end up
      // smaller than the number drawn.
      object.insert(string(), value(depth));
    }
    return object;
  }

  QJsonArray array(int depth) {
    QJsonArray array;
    for (int i = static_cast<int>(random_.bounded(5)); i > 0; --i) {
      array.append(value(depth));
    }
    return array;
  }

 private:
  QString string() {
    QString text;
    const int length = static_cast<int>(random_.bounded(12));
    const bool plain = random_.bounded(2) == 0;
    for (int i = 0; i < length; ++i) {
      // A string is either wholly printable ASCII, 0x20 to 0x7e, or drawn from all 16-bit units.
      // Units are picked one by one, so surrogates mostly end up unpaired.
      const quint32 c = plain ? 0x20 + random_.bounded(0x5f) : random_.bounded(0x10000);
      text.append(QChar(static_cast<char16_t>(c)));
    }
    return text;
  }

  QRandomGenerator random_;
};

TEST(JsonWriter, RandomDocumentsAsQtWritesThem) {
  for (quint32 seed = 1; seed <= 400; ++seed) {
    // A new generator for each seed makes a document depend on its seed alone and not on the
    // documents before it. Odd seeds give objects and even ones arrays.
    RandomDocument random(seed);
    expectSameAsQt(seed % 2 ? QJsonDocument(random.object(0)) : QJsonDocument(random.array(0)));
  }
}

TEST(JsonWriter, NestedDeeperThanOneRunOfBlanks) {
  QJsonValue value = QStringLiteral("leaf");
  for (int level = 0; level < 40; ++level) {
    value =
        level % 2 ? QJsonValue(QJsonArray{value, level}) : QJsonValue(QJsonObject{{"k", value}});
  }
  expectSameAsQt(QJsonDocument(value.toObject()));
}

}  // namespace
}  // namespace zarn
