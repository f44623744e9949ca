/*
 * Checks what may pass from a token reply into an account record. One suite gives single strings
 * to isBearerToken(); the other gives whole replies to tokenRecordFromReply() and then looks at
 * both the record and the log. An accepted reply replaces the record with the access token and its
 * type. A refused one leaves the record as it was and logs one error. In neither case may the
 * token itself be logged.
 */
#include "accounts/token_record.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "log_capture.h"

namespace zarn {
namespace {

// The token is a QString because a C string would end at the NUL that one case has in the middle.
struct TokenText {
  const char* name;
  QString token;
  bool bearer;
};

class BearerToken : public ::testing::TestWithParam<TokenText> {};

TEST_P(BearerToken, OnlyTheRfc6750CharacterSet) {
  EXPECT_EQ(GetParam().bearer, isBearerToken(GetParam().token));
}

// Padding is accepted at the end and after at least one other character: "abc==" passes, while
// "==" and "ab=c" do not. The length limit is tested on both sides, with kMaxAccessTokenLength
// characters accepted and one more refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, BearerToken,
    ::testing::Values(
        TokenText{"Jwt", "eyJhbGciOi.eyJzdWIiOi.c2lnbmF0dXJl", true},
        TokenText{"EveryCharacter", "AZaz09-._~+/", true},
        TokenText{"TrailingPadding", "abc==", true},
        TokenText{"Longest", QString(kMaxAccessTokenLength, QLatin1Char('a')), true},
        TokenText{"Empty", "", false}, TokenText{"OnlyPadding", "==", false},
        TokenText{"PaddingInside", "ab=c", false},
        TokenText{"CrLfHeader", "abc\r\nX-Injected: yes", false},
        TokenText{"LineFeed", "abc\n", false}, TokenText{"Blank", "ab c", false},
        TokenText{"Tab", "ab\tc", false},
        TokenText{"Nul", QStringLiteral("ab") + QChar(0) + QStringLiteral("c"), false},
        TokenText{"Colon", "ab:c", false}, TokenText{"NonAscii", QString::fromUtf8("tök"), false},
        TokenText{"TooLong", QString(kMaxAccessTokenLength + 1, QLatin1Char('a')), false}),
    [](const auto& param) { return std::string(param.param.name); });

struct ReplyCase {
  const char* name;
  QByteArray reply;
  ReturnCode code;
};

class TokenReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(TokenReply, KeepsOnlyTheCheckedMembers) {
  test::LogCapture capture;
  // A member that no reply contains. After a refusal it must still be there, and after a success
  // it must be gone, which shows that the record is replaced and not merged.
  QJsonObject record{{"untouched", true}};
  EXPECT_EQ(GetParam().code, tokenRecordFromReply(QString::fromUtf8(GetParam().reply), &record));
  if (GetParam().code == Ok) {
    // The accepted replies all carry the same token and type, so one expected record serves them
    // all.
    EXPECT_EQ(QJsonObject({{"access_token", "tok-1"}, {"token_type", "Bearer"}}), record);
    EXPECT_TRUE(capture.lines(log::Level::Error).isEmpty());
  } else {
    EXPECT_EQ(QJsonObject({{"untouched", true}}), record);
    EXPECT_EQ(1, capture.lines(log::Level::Error).size());
  }
  // Holds for refused replies too, several of which contain this text, so an error message must
  // not quote the reply.
  EXPECT_FALSE(capture.anyContains(QStringLiteral("tok-1")));
}

// nested(2) gives "[[]]". Inside the reply's own object, nested(1022) makes 1023 levels in all.
QByteArray nested(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }

// Two kinds of refusal are told apart. Text that is not a JSON object gives GeneralError; an
// object whose access token is not a string usable as a bearer token gives
// AccountStorageCorrupted.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenReply,
    ::testing::Values(
        ReplyCase{"Plain", R"({"access_token":"tok-1","token_type":"Bearer"})", Ok},
        ReplyCase{"OtherMembersDropped",
                  R"({"access_token":"tok-1","token_type":"Bearer","refresh_token":"r",
                      "id_token":"i","expires_in":3600,"scope":"none"})",
                  Ok},
        // Qt decodes escapes in names: the member is the access token.
        ReplyCase{"EscapedName", R"({"\u0061ccess_token":"tok-1","token_type":"Bearer"})", Ok},
        // 1022 levels: Qt still parses it, and the whole reply in a record
        // made every later read of the container fail.
        ReplyCase{"DeeplyNestedExtra",
                  R"({"access_token":"tok-1","token_type":"Bearer","x":)" + nested(1022) + "}", Ok},
        ReplyCase{"TokenIsAnObject",
                  R"({"access_token":{"kid":"k1","value":"tok-1"},"token_type":"Bearer"})",
                  AccountStorageCorrupted},
        ReplyCase{"TokenIsANumber", R"({"access_token":12345,"token_type":"Bearer"})",
                  AccountStorageCorrupted},
        ReplyCase{"TokenInjectsAHeader",
                  R"({"access_token":"tok-1\r\nX-Injected: yes","token_type":"Bearer"})",
                  AccountStorageCorrupted},
        ReplyCase{"EmptyToken", R"({"access_token":"","token_type":"Bearer"})",
                  AccountStorageCorrupted},
        ReplyCase{"BareArray", R"(["tok-1"])", GeneralError},
        ReplyCase{"NotJson", "access_token=tok-1", GeneralError}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zarn
