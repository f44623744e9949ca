// The password prompt on a terminal, as a user at a shell meets it: what is
// typed never shows, and the login works.
#include <gtest/gtest.h>

#include "cli_test.h"

namespace zarn::test {
namespace {

class PromptTest : public CliTest {};

TEST_F(PromptTest, NothingTypedAppearsOnTheTerminal) {
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
  const QByteArray password = data_.password("builder").toUtf8();
  ASSERT_FALSE(password.isEmpty());
  const ZarnResult login =
      zarn_.runInteractively({"account", "login", "builder"}, "Password for", password + '\n');
  EXPECT_EQ(login.exitCode, 0) << login.err.constData();
  EXPECT_TRUE(login.err.contains("Password for")) << login.err.constData();
  EXPECT_FALSE(login.err.contains(password)) << "the terminal showed: " << login.err.constData();
  EXPECT_TRUE(login.err.contains("logged in")) << login.err.constData();
}

}  // namespace
}  // namespace zarn::test
