/*
 * Checks the bytes that buildRequestBody makes from a RequestSpec. The content kind decides which
 * part of the descriptor is used: form fields, a JSON document or neither. Both encodings come out
 * in sorted order, so the tests can compare whole bodies, and one test also checks what is logged
 * while a JSON body is built.
 */
#include "net/request_body.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <utility>
#include <vector>

#include "log_capture.h"

namespace zarn {
namespace {

using Fields = std::vector<std::pair<QString, QString>>;

// The fields are a list of pairs and not a map, so a case can fix the order of adding and repeat a
// name.
struct FormCase {
  const char* name;
  Fields fields;
  QByteArray body;
};

class FormEncoding : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormEncoding, EncodesSortedPercentEncodedPairs) {
  RequestSpec requestSpec(QStringLiteral("./x"), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Form);
  for (const auto& [name, value] : GetParam().fields) {
    requestSpec.addFormField(name, value);
  }
  EXPECT_EQ(buildRequestBody(requestSpec), GetParam().body);
}

// Names sort by character code, so "B" comes before "a". A space becomes %20 and not "+", a real
// "+" becomes %2B, and the two UTF-8 bytes of one letter become %C3%A4, while "~-._" stay as they
// are. Adding a name again replaces its value.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormEncoding,
    ::testing::Values(FormCase{"TokenRequest",
                               {{"scope", "none"}, {"grant_type", "client_credentials"}},
                               "grant_type=client_credentials&scope=none"},
                      FormCase{"Empty", {}, ""},
                      FormCase{"Reserved",
                               {{"v", QString::fromUtf8("a b&c=d+e\xc3\xa4~-._/")}},
                               "v=a%20b%26c%3Dd%2Be%C3%A4~-._%2F"},
                      FormCase{
                          "UpperCaseFirst", {{"b", "1"}, {"a", "2"}, {"B", "3"}}, "B=3&a=2&b=1"},
                      FormCase{"RepeatedNameKeepsLast", {{"k", "first"}, {"k", "last"}}, "k=last"},
                      FormCase{"EncodedName", {{"a b", "x"}}, "a%20b=x"}),
    [](const ::testing::TestParamInfo<FormCase>& param) { return param.param.name; });

TEST(RequestBody, JsonIsCompactWithSortedMembers) {
  RequestSpec requestSpec(QStringLiteral("./x"), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Json);
  QJsonObject body;
  body.insert(QStringLiteral("meta"),
              QJsonObject{{QStringLiteral("b"), 1}, {QStringLiteral("a"), 2}});
  // Added after "meta" but expected before it, and its null member must be written out as null and
  // not left out.
  body.insert(QStringLiteral("input"), QJsonObject{{QStringLiteral("z"), QJsonValue::Null}});
  requestSpec.setJsonDocument(QJsonDocument(body));
  EXPECT_EQ(buildRequestBody(requestSpec),
            QByteArray(R"({"input":{"z":null},"meta":{"a":2,"b":1}})"));
}

TEST(RequestBody, EmptyJsonDocumentAndNoneKindGiveNoBody) {
  RequestSpec json(QStringLiteral("./x"), QStringLiteral("POST"));
  json.setContentKind(ContentKind::Json);
  EXPECT_TRUE(buildRequestBody(json).isEmpty());

  // The kind is never set here, so the field and the document are both present and both ignored.
  // The method isn't given either and defaults to GET.
  RequestSpec none(QStringLiteral("./x"));
  none.addFormField(QStringLiteral("a"), QStringLiteral("b"));
  none.setJsonDocument(QJsonDocument(QJsonObject{{QStringLiteral("a"), 1}}));
  EXPECT_EQ(none.method(), QStringLiteral("GET"));
  EXPECT_TRUE(buildRequestBody(none).isEmpty());
}

// The log text replaces the content in the log only: the body still carries the full payload,
// while the line shows "short".
TEST(RequestBody, JsonLogLineUsesLogTextWhenSet) {
  test::LogCapture capture;
  RequestSpec requestSpec(QStringLiteral("./x"), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Json);
  requestSpec.setJsonDocument(
      QJsonDocument(QJsonObject{{QStringLiteral("payload"), QStringLiteral("SECRETDATA")}}));
  requestSpec.setLogText(QStringLiteral("short"));
  EXPECT_EQ(buildRequestBody(requestSpec), QByteArray(R"({"payload":"SECRETDATA"})"));
  EXPECT_TRUE(capture.contains(
      QStringLiteral("POST message Json content before bytearray transform: \"short\"")));
  EXPECT_FALSE(capture.anyContains(QStringLiteral("SECRETDATA")));
}

}  // namespace
}  // namespace zarn
