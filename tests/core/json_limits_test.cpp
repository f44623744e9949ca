/*
 * Checks how deeply JSON text nests, how many bytes a document takes once indented, and which form
 * is put out under a size bound. Depth is counted on raw bytes, while the other two functions work
 * on a parsed QJsonDocument and are compared with what Qt writes. The bound is kMaxOutputGrowth
 * times the reply size plus kOutputSlack, and the size prediction is used to show that a document
 * would break it.
 */
#include "core/json_limits.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace zarn {
namespace {

struct DepthCase {
  const char* name;
  QByteArray text;
  int depth;
};

class NestingDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(NestingDepth, CountsBracketsOutsideStrings) {
  EXPECT_EQ(GetParam().depth, jsonNestingDepth(GetParam().text));
}

// Mixed opens an object, an array, an object and an array before anything closes, hence 4.
// Counting ends one past 64, so 65 and 100000 open brackets both give 65. Stray closers must not
// push the count below zero, or the last opener would not give 1. The NUL case passes its length
// of 7 so that the bytes after the NUL are really there.
INSTANTIATE_TEST_SUITE_P(
    Cases, NestingDepth,
    ::testing::Values(DepthCase{"Empty", "", 0}, DepthCase{"Scalar", "true", 0},
                      DepthCase{"Array", "[1]", 1},
                      DepthCase{"Mixed", R"({"a":[{"b":[]}],"c":{}})", 4},
                      DepthCase{"BracketsInString", R"(["[[[{{{"])", 1},
                      DepthCase{"EscapedQuote", R"(["\"[[[", [2]])", 2},
                      DepthCase{"EscapedBackslash", R"(["\\", [[3]]])", 3},
                      DepthCase{"Sequential", "[[]][[]][[]]", 2},
                      DepthCase{"AtTheLimit", QByteArray(64, '[') + QByteArray(64, ']'), 64},
                      DepthCase{"PastTheLimit", QByteArray(65, '['), 65},
                      DepthCase{"FarPastTheLimit", QByteArray(100000, '['), 65},
                      DepthCase{"StopsAtNul", QByteArray("[]\0[[[[", 7), 1},
                      DepthCase{"StrayClosers", "]]]}}[", 1}),
    [](const auto& param) { return std::string(param.param.name); });

// The inner array counts as the first level, so it gets depth - 1 wrappers, and a depth of 1
// returns it unchanged.
QJsonArray nested(int depth, const QJsonArray& inner) {
  QJsonArray value = inner;
  for (int i = 1; i < depth; ++i) value = QJsonArray{value};
  return value;
}

// The prediction is exact: it decides between indented and compact without
// writing the indented text first.
TEST(IndentedJsonSize, IsTheSizeQtWrites) {
  // Non-ASCII letters take several bytes in UTF-8 and control characters and quotes are escaped,
  // so counting characters would give a wrong size.
  const std::vector<QJsonDocument> documents{
      QJsonDocument(QJsonObject{}),
      QJsonDocument(QJsonArray{}),
      QJsonDocument(QJsonObject{{"a", 1}, {"b", QJsonArray{}}, {"c", QJsonObject{}}}),
      QJsonDocument(QJsonArray{QJsonArray{QJsonArray{}}, QJsonObject{{"x", QJsonArray{1, 2}}}}),
      QJsonDocument(QJsonObject{{"ünï", "çødé \u0001 \"q\""}, {"n", 1.5e300}, {"z", QJsonValue()}}),
      QJsonDocument(nested(64, QJsonArray{QJsonArray{}, QJsonObject{}, 0, "s"})),
  };
  for (const QJsonDocument& document : documents) {
    EXPECT_EQ(document.toJson(QJsonDocument::Indented).size(), indentedJsonSize(document))
        << document.toJson(QJsonDocument::Compact).toStdString();
  }
  EXPECT_EQ(QJsonDocument().toJson(QJsonDocument::Indented).size(),
            indentedJsonSize(QJsonDocument()));
}

TEST(OutputJson, OrdinaryDocumentsAreIndented) {
  const QJsonDocument document(
      QJsonObject{{"projects", QJsonArray{QJsonObject{{"name", "Firmware"}, {"id", 1}}}}});
  const QByteArray compact = document.toJson(QJsonDocument::Compact);
  EXPECT_EQ(document.toJson(QJsonDocument::Indented), outputJson(document, compact.size()));
  // Small documents are indented whatever their shape.
  const QJsonDocument deep(nested(60, QJsonArray{QJsonArray{}, QJsonArray{}}));
  // The compact text is 59 pairs of brackets around 7 bytes, 125 in all, so 130 is a realistic
  // reply size. The indented text is many times longer and still allowed.
  EXPECT_EQ(deep.toJson(QJsonDocument::Indented), outputJson(deep, 130));
}

TEST(OutputJson, NeverGrowsPastItsBound) {
  QJsonArray items;
  // An item costs 3 bytes in compact form with its comma, but indented it starts behind 63 * 4 =
  // 252 blanks.
  for (int i = 0; i < 30000; ++i) items.append(QJsonArray{});
  const QJsonDocument document(nested(63, items));
  const qint64 replySize = document.toJson(QJsonDocument::Compact).size();
  // Without this precondition the indented form might fit, and the check on the output size would
  // prove nothing.
  ASSERT_GT(indentedJsonSize(document), kMaxOutputGrowth * replySize + kOutputSlack);

  const QByteArray output = outputJson(document, replySize);

  EXPECT_LE(output.size(), kMaxOutputGrowth * replySize + kOutputSlack);
  // Whatever form was chosen, it must still parse back to the same document.
  EXPECT_EQ(document, QJsonDocument::fromJson(output));
}

}  // namespace
}  // namespace zarn
