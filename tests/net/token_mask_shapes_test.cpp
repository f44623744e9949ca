// Token values in the shapes that a plain text match misses: escaped member
// names, object and array values, duplicates, other letter cases, cut
// replies and form replies. No token value survives, and what parses as JSON
// still parses as the masked document.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "net/token_mask.h"

namespace zarn {
namespace {

constexpr char kSecret[] = "eyJ.secret.sig";

struct ShapeCase {
  const char* name;
  const char* text;
  const char* masked;  // the exact result, or nullptr when only checked
};

class TokenMaskShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(TokenMaskShapes, NoTokenValueSurvives) {
  const QString input = QString::fromUtf8(GetParam().text);
  const QString output = maskTokens(input);

  EXPECT_FALSE(output.contains(QLatin1String(kSecret))) << output.toStdString();
  EXPECT_FALSE(output.contains(QLatin1String("k1"))) << output.toStdString();
  if (GetParam().masked != nullptr) {
    EXPECT_EQ(QString::fromUtf8(GetParam().masked), output);
  }
  QJsonParseError inputError{};
  const QJsonDocument parsed = QJsonDocument::fromJson(input.toUtf8(), &inputError);
  if (inputError.error == QJsonParseError::NoError) {
    EXPECT_EQ(maskTokenMembers(parsed), QJsonDocument::fromJson(output.toUtf8()))
        << output.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenMaskShapes,
    ::testing::Values(
        ShapeCase{"EscapedName", R"({"\u0061ccess_token":"eyJ.secret.sig","n":1})",
                  R"({"\u0061ccess_token":"********","n":1})"},
        // Qt's parser reads "\a" as "a": the member is the access token.
        ShapeCase{"InvalidEscapeInName", R"({"\access_token":"eyJ.secret.sig"})",
                  R"({"\access_token":"********"})"},
        ShapeCase{"ObjectValue", R"({"access_token":{"kid":"k1","value":"eyJ.secret.sig"},"n":1})",
                  R"({"access_token":"********","n":1})"},
        ShapeCase{"ArrayValue", R"({"id_token":["eyJ.secret.sig",{"k1":2}],"n":[1]})",
                  R"({"id_token":"********","n":[1]})"},
        ShapeCase{"OtherLetterCase", R"({"Refresh_Token":"eyJ.secret.sig"})",
                  R"({"Refresh_Token":"********"})"},
        ShapeCase{"Duplicates", R"({"access_token":"eyJ.secret.sig","access_token":"other"})",
                  R"({"access_token":"********","access_token":"********"})"},
        ShapeCase{"DeepInArrays", R"([[{"a":[{"access_token":"eyJ.secret.sig"}]}]])",
                  R"([[{"a":[{"access_token":"********"}]}]])"},
        ShapeCase{"LayoutKept",
                  "{ \"access_token\" :\n {\"a\": [1, \"eyJ.secret.sig\"]} , \"n\": 1 }",
                  "{ \"access_token\" :\n \"********\" , \"n\": 1 }"},
        ShapeCase{"BracketsInsideStrings",
                  R"({"access_token":{"x":"]}\"","y":"eyJ.secret.sig"},"n":1})",
                  R"({"access_token":"********","n":1})"},
        ShapeCase{"CutInsideAnObject", R"({"access_token":{"kid":"k1","value":"eyJ.secret.sig")",
                  R"({"access_token":"********")"},
        ShapeCase{"CutInsideAString", R"({"n":1,"\u0061ccess_token":"eyJ.secret.sig)",
                  R"({"n":1,"\u0061ccess_token":"********")"},
        ShapeCase{"NotJsonAfterwards", R"({"access_token":"eyJ.secret.sig"} trailing)",
                  R"({"access_token":"********"} trailing)"},
        ShapeCase{"BareWordCut", R"({"access_token": eyJ.secret.sig)",
                  R"({"access_token": "********")"},
        ShapeCase{"FormReply", "access_token=eyJ.secret.sig&token_type=Bearer",
                  "access_token=********&token_type=Bearer"},
        ShapeCase{"FormInText", "error: got ID_TOKEN=eyJ.secret.sig here",
                  "error: got ID_TOKEN=******** here"},
        ShapeCase{"TokenNameAsAValue", R"({"kind":"access_token","v":2})",
                  R"({"kind":"access_token","v":2})"},
        // An integer beyond a double's precision keeps every digit, in the
        // text and in the masked document.
        ShapeCase{"LargeIntegerBesideAToken",
                  R"({"access_token":"eyJ.secret.sig","n":[7777777777777777776]})",
                  R"({"access_token":"********","n":[7777777777777777776]})"},
        ShapeCase{"LargeIntegerWithoutAToken", R"({"a":{"b":6},"n":7777777777777777776})",
                  R"({"a":{"b":6},"n":7777777777777777776})"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(TokenMaskShapes, TheMaskedDocumentReplacesValuesWhole) {
  const QJsonDocument document(
      QJsonObject{{"access_token", QJsonObject{{"a", 1}}},
                  {"list", QJsonArray{QJsonObject{{"ID_TOKEN", QJsonArray{1, 2}}}, 3}},
                  {"keep", "x"}});
  EXPECT_EQ(
      QJsonDocument(QJsonObject{{"access_token", kTokenMask},
                                {"list", QJsonArray{QJsonObject{{"ID_TOKEN", kTokenMask}}, 3}},
                                {"keep", "x"}}),
      maskTokenMembers(document));
}

}  // namespace
}  // namespace zarn
