/*
 * Feeds reply texts to replySaysGeneric and compares the verdict, with a table of texts driving a
 * single test.
 */
#include "net/generic_account_reply.h"

#include <gtest/gtest.h>

namespace zarn {
namespace {

struct ReplyCase {
  const char* reply;
  bool generic;
};

class GenericAccountReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(GenericAccountReplyTest, OnlyAJsonTrueCounts) {
  EXPECT_EQ(replySaysGeneric(QString::fromUtf8(GetParam().reply)), GetParam().generic)
      << GetParam().reply;
}

// Case and surrounding blanks don't matter, and a one-element array or a "generic" or "is_generic"
// member also counts. The word inside "untrue" or "trueman", the string "true" as a member, a true
// under "active" and a two-element array do not.
INSTANTIATE_TEST_SUITE_P(
    Replies, GenericAccountReplyTest,
    ::testing::Values(ReplyCase{"true", true}, ReplyCase{" TRUE\n", true},
                      ReplyCase{"[true]", true}, ReplyCase{"{\"generic\": true}", true},
                      ReplyCase{"{\"is_generic\": true, \"name\": \"x\"}", true},
                      ReplyCase{"false", false}, ReplyCase{"", false},
                      ReplyCase{"{\"generic\": false, \"name\": \"trueman\"}", false},
                      ReplyCase{"{\"generic\": false, \"active\": true}", false},
                      ReplyCase{"{\"generic\": \"true\"}", false}, ReplyCase{"untrue", false},
                      ReplyCase{"[true, false]", false}));

}  // namespace
}  // namespace zarn
