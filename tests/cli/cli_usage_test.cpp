// What the command says before it reaches the library: help, usage errors and
// a missing configuration.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <ostream>

#include "zarn_process.h"

namespace {

using zarn::test::ZarnProcess;
using zarn::test::ZarnResult;

// usageLine is text the help must contain: a whole usage line, or just an option such as "--kvb".
struct HelpCase {
  QStringList args;
  const char* usageLine;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// HelpCase. The rows are instantiated without a name generator and get plain index numbers, so
// these printed arguments are what identifies a failing row.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.args.join(' ').toStdString(); }

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// No configuration is set on the process, so help has to work without one.
TEST_P(HelpTest, PrintsUsageAndSucceeds) {
  ZarnProcess zarn;
  const ZarnResult result = zarn.run(GetParam().args);
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_TRUE(result.out.contains(GetParam().usageLine)) << result.out.constData();
  // Help that was asked for belongs on stdout alone; the same usage text after a wrong call is
  // expected on stderr, as the first row of UsageErrorTest shows.
  EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
}

// The version names the library the command found at run time and the
// source revision it was built from, for a report to point at one build.
TEST(VersionTest, NamesTheCommandTheLibraryAndItsRevision) {
  ZarnProcess zarn;
  const ZarnResult result = zarn.run({"--version"});
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  // Anchored at both ends, so extra output before or after the line fails. The revision must be
  // exactly 40 lowercase hex digits; an abbreviated hash or a suffix after it does not match.
  const QRegularExpression line(
      QStringLiteral("^zarn [0-9.]+ \\(libzarn [0-9.]+, revision [0-9a-f]{40}\\)\n$"));
  EXPECT_TRUE(line.match(QString::fromUtf8(result.out)).hasMatch()) << result.out.constData();
}

INSTANTIATE_TEST_SUITE_P(
    EverySubcommand, HelpTest,
    ::testing::Values(HelpCase{{"--help"}, "Usage: zarn COMMAND"},
                      HelpCase{{"sign", "--help"}, "Usage: zarn sign [options] FILE|-"},
                      HelpCase{{"request", "--help"}, "Usage: zarn request [options] ID"},
                      HelpCase{{"identity", "--help"}, "Usage: zarn identity"},
                      HelpCase{{"permissions", "--help"}, "--kvb"},
                      HelpCase{{"requests", "--help"}, "--filter-key"},
                      HelpCase{{"public-key", "--help"}, "--format"},
                      HelpCase{{"account", "--help"}, "persist-password NAME"},
                      HelpCase{{"account", "login", "--help"}, "without echo"},
                      HelpCase{{"account", "list", "--help"}, "--summary"}));

// message is a part of the expected stderr text, not all of it.
struct UsageErrorCase {
  QStringList args;
  const char* message;
};

void PrintTo(const UsageErrorCase& c, std::ostream* os) { *os << c.args.join(' ').toStdString(); }

class UsageErrorTest : public ::testing::TestWithParam<UsageErrorCase> {};

// These runs have no configuration either, so a mistake in the arguments must be reported ahead of
// the missing configuration, or the expected message would not appear.
TEST_P(UsageErrorTest, FailsWithExitOneAndSaysWhy) {
  ZarnProcess zarn;
  const ZarnResult result = zarn.run(GetParam().args);
  EXPECT_EQ(result.exitCode, 1);
  // Nothing may reach stdout, so a caller that reads the result from there never takes an error
  // text for output.
  EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
  EXPECT_TRUE(result.err.contains(GetParam().message)) << result.err.constData();
}

// Each row is meant to reach one check, so its other arguments are complete: the row with key id
// "x" also gives --spid and --content-id, otherwise the message about options that belong together
// could come first. Giving neither --guid nor --spid and giving both lead to the same message. No
// file.bin is created here, so these errors must not depend on reading it.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values(
        UsageErrorCase{{}, "Usage: zarn COMMAND"},
        UsageErrorCase{{"frobnicate"}, "unknown command 'frobnicate'"},
        UsageErrorCase{{"sign", "file.bin"}, "give either --guid or --spid"},
        UsageErrorCase{{"sign", "file.bin", "--guid", "g", "--spid", "s"},
                       "give either --guid or --spid"},
        UsageErrorCase{{"sign", "file.bin", "--spid", "s", "--key-id", "1"},
                       "--spid needs --key-id and --content-id"},
        UsageErrorCase{{"sign", "file.bin", "--spid", "s", "--key-id", "x", "--content-id", "c"},
                       "--key-id takes a number"},
        UsageErrorCase{{"sign", "--guid", "g"}, "missing argument"},
        UsageErrorCase{{"request"}, "missing argument"},
        UsageErrorCase{{"request", "id", "--timeout", "soon"}, "--timeout takes a number"},
        UsageErrorCase{{"requests", "--filter-key", "status"},
                       "--filter-key and --filter-arg go together"},
        UsageErrorCase{{"public-key", "--spid", "s"}, "--spid and --key-id are required"},
        UsageErrorCase{{"public-key", "--spid", "s", "--key-id", "1", "--format", "jwk"},
                       "--format is der or pem"},
        UsageErrorCase{{"account"}, "Usage: zarn account ACTION"},
        UsageErrorCase{{"account", "rename", "x"}, "unknown action 'rename'"},
        UsageErrorCase{{"account", "add"}, "missing argument"},
        // There is no way to hand a password over the command line.
        UsageErrorCase{{"account", "login", "builder", "--password", "secret"},
                       "Unknown option 'password'"}));

// Holds arguments only, because the expected exit code and message are the same for all rows.
struct NoConfigCase {
  QStringList args;
};

void PrintTo(const NoConfigCase& c, std::ostream* os) { *os << c.args.join(' ').toStdString(); }

class NoConfigTest : public ::testing::TestWithParam<NoConfigCase> {};

TEST_P(NoConfigTest, NamesBothWaysToGiveOne) {
  ZarnProcess zarn;
  // Some rows, such as "sign -" and "account login", name commands that can take standard input.
  // The line gives them something to read, and the outcome must be the missing configuration all
  // the same.
  const ZarnResult result = zarn.run(GetParam().args, QByteArray("unused\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("no configuration file: give --config FILE or set ZARN_CONFIG"))
      << result.err.constData();
}

// The arguments have to be complete, since a usage error would hide the message under test:
// "request" has its id and "public-key" both --spid and --key-id. Values such as "g" or "some-id"
// need not exist anywhere, as the command is expected to stop before using them.
INSTANTIATE_TEST_SUITE_P(
    ServerSubcommands, NoConfigTest,
    ::testing::Values(NoConfigCase{{"identity"}}, NoConfigCase{{"permissions", "--kvb"}},
                      NoConfigCase{{"requests"}}, NoConfigCase{{"request", "some-id"}},
                      NoConfigCase{{"sign", "-", "--guid", "g"}},
                      NoConfigCase{{"public-key", "--spid", "s", "--key-id", "1"}},
                      NoConfigCase{{"account", "login", "builder"}},
                      NoConfigCase{{"account", "persist-password", "x"}}));

// A path that was given but leads nowhere is a different error from giving none, and the message
// must quote the path. The option stands after the subcommand here, so it has to be accepted in
// that position too.
TEST(ConfigTest, MissingFileIsNamed) {
  ZarnProcess zarn;
  const ZarnResult result = zarn.run({"identity", "--config", "/nonexistent/client.ini"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("'/nonexistent/client.ini' does not exist"))
      << result.err.constData();
}

}  // namespace
