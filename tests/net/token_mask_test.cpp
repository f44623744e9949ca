#include "net/token_mask.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

struct MaskCase {
  const char* name;
  const char* text;
  const char* masked;
};

class TokenMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(TokenMask, MasksTokenValues) {
  EXPECT_EQ(maskTokens(QString::fromUtf8(GetParam().text)), QString::fromUtf8(GetParam().masked));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenMask,
    ::testing::Values(
        MaskCase{
            "AllThree",
            R"({"access_token":"a.b.c","token_type":"Bearer","refresh_token":"r1","id_token":"i1"})",
            R"({"access_token":"********","token_type":"Bearer","refresh_token":"********","id_token":"********"})"},
        MaskCase{"SpacesAndEscapes", R"({ "access_token" : "x\"y\\z" , "n":1})",
                 R"({ "access_token" : "********" , "n":1})"},
        MaskCase{"Nested", R"({"d":{"access_token":"t"},"l":[{"id_token":"u"}]})",
                 R"({"d":{"access_token":"********"},"l":[{"id_token":"********"}]})"},
        MaskCase{"BareValue", R"({"access_token":12345})", R"({"access_token":"********"})"},
        MaskCase{"CutShort", R"({"access_token":"abc)", R"({"access_token":"********")"},
        MaskCase{"OtherMembersUntouched", R"({"token":"t","my_access_token_x":"v"})",
                 R"({"token":"t","my_access_token_x":"v"})"},
        MaskCase{"NotJson", "plain text", "plain text"}),
    [](const ::testing::TestParamInfo<MaskCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zarn
