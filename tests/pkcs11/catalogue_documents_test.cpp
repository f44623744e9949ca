// The catalogue's own reading of the library's documents (it has no Qt):
// strict JSON with bounded nesting, the sign request document, the KVB use
// cases and the account listing.
#include <gtest/gtest.h>

#include <string>

#include "json_value.h"
#include "library_documents.h"

namespace zarn::catalogue {
namespace {

struct JsonCase {
  const char* label;
  std::string text;
  bool valid;
};

void PrintTo(const JsonCase& c, std::ostream* os) { *os << c.label; }

class Json : public ::testing::TestWithParam<JsonCase> {};

TEST_P(Json, IsReadOnlyWhenItIsOneWellFormedDocument) {
  JsonValue value;
  EXPECT_EQ(JsonValue::parse(GetParam().text, value), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Json,
    ::testing::Values(JsonCase{"Object", R"({"a": [1, -2.5e3, true, false, null, "x"]})", true},
                      JsonCase{"Deep64", std::string(64, '[') + std::string(64, ']'), true},
                      JsonCase{"Deep66", std::string(66, '[') + std::string(66, ']'), false},
                      JsonCase{"TrailingText", R"({"a": 1} x)", false},
                      JsonCase{"InvalidEscape", R"({"a": "\a"})", false},
                      JsonCase{"ControlCharacter", std::string("{\"a\": \"\x01\"}"), false},
                      JsonCase{"LoneSurrogate", R"({"a": "\udc00"})", false},
                      JsonCase{"TrailingComma", R"([1, 2,])", false},
                      JsonCase{"Truncated", R"({"a": )", false}, JsonCase{"Empty", "", false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(Json, EscapesBecomeUtf8AndTheLastOfTwoNamesWins) {
  JsonValue value;
  ASSERT_TRUE(JsonValue::parse(R"({"n": "\u00e9\ud83d\ude00", "n": "later", "k": 7})", value));
  EXPECT_EQ(value["n"].string(), "later");
  EXPECT_EQ(value["k"].number(), 7);
  ASSERT_TRUE(JsonValue::parse(R"({"n": "\u00e9\ud83d\ude00"})", value));
  EXPECT_EQ(value["n"].string(), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_TRUE(value["missing"].string().empty());
}

TEST(Documents, SignDocumentTakesOnlyStrictBase64) {
  SignDocument document;
  ASSERT_TRUE(readSignDocument(
      R"({"sign_request": {"status": "resolved", "id": "r1", "signature": "AAEC"}})", document));
  EXPECT_EQ(document.status, "resolved");
  EXPECT_EQ(document.requestId, "r1");
  EXPECT_EQ(document.signature, (Bytes{0, 1, 2}));
  ASSERT_TRUE(readSignDocument(R"({"status": "resolved", "signature": "AA!C"})", document));
  EXPECT_TRUE(document.signature.empty());
  EXPECT_FALSE(readSignDocument(R"({"id": "r1"})", document));
}

TEST(Documents, UseCasesAndAccountsAreRead) {
  const std::vector<UseCase> useCases = readUseCases(
      R"({"UserRights": [{"SPID": "5A1D0001", "UseCases": [
          {"Name": "release", "guid": "g1", "KeyID": 1, "ContentID": "0xc0de01"},
          {"Name": "nightly", "guid": "g2", "KeyID": "2", "ContentID": "0xc0de02"},
          {"Name": "odd", "guid": "g3", "KeyID": -1, "ContentID": "0xc0de03"}]}]})");
  ASSERT_EQ(useCases.size(), 3u);
  EXPECT_EQ(useCases[1].keyId, 2u);
  EXPECT_FALSE(useCases[2].keyId.has_value());
  EXPECT_EQ(findUseCases(useCases, "0x5a1d0001", 2, "C0DE02"), std::vector<std::string>{"g2"});
  EXPECT_TRUE(findUseCases(useCases, "5A1D0001", 2, "c0de01").empty());

  const std::vector<ListedAccount> accounts = readAccountListing(
      R"({"accounts": [{"username": "builder", "default": true, "is_persisted": false},
                       {"username": "carol", "is_persisted": true}]})");
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_TRUE(accounts[0].isDefault);
  EXPECT_FALSE(accounts[0].passwordPersisted);
  EXPECT_TRUE(accounts[1].passwordPersisted);
}

}  // namespace
}  // namespace zarn::catalogue
