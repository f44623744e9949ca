/*
 * Checks the logging front end without a handler or a file: level names are turned into levels and
 * back, streamed pieces become one line, and a date becomes a file name. Tests that log or change
 * the level first make a LogCapture, which can be given a starting level and collects each line as
 * the level, a space and the text.
 */
#include "logging/log.h"

#include <gtest/gtest.h>

#include <QDate>

#include "log_capture.h"
#include "logging/log_location.h"

namespace zarn {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

struct NameCase {
  const char* name;
  log::Level level;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class LevelNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LevelNameTest, KnownNamesSetTheLevel) {
  const NameCase& c = GetParam();
  test::LogCapture capture;
  EXPECT_TRUE(log::setLevelByName(q(c.name)));
  EXPECT_EQ(log::currentLevel(), c.level);
  EXPECT_STREQ(log::levelName(c.level), c.name);
  // Written at INFO before the change, so it appears whatever the new level.
  EXPECT_EQ(capture.lines(), QStringList{q("INFO Setting log level to ") + q(c.name)});
}

INSTANTIATE_TEST_SUITE_P(
    Names, LevelNameTest,
    ::testing::Values(NameCase{"TRACE", log::Level::Trace}, NameCase{"DEBUG", log::Level::Debug},
                      NameCase{"INFO", log::Level::Info}, NameCase{"WARN", log::Level::Warn},
                      NameCase{"ERROR", log::Level::Error}, NameCase{"FATAL", log::Level::Fatal},
                      NameCase{"OFF", log::Level::Off}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return p.param.name; });

class UnknownLevelNameTest : public ::testing::TestWithParam<const char*> {};

TEST_P(UnknownLevelNameTest, IsRefusedAndLeavesTheLevel) {
  // Starts at WARN, so that a fall back to INFO would be noticed. The message speaks of the
  // default, yet the level in force stays.
  test::LogCapture capture(log::Level::Warn);
  EXPECT_FALSE(log::setLevelByName(q(GetParam())));
  EXPECT_EQ(log::currentLevel(), log::Level::Warn);
  // The value is logged as a quoted piece of its own, which is why a space stands before the full
  // stop in the message.
  const QString quoted = q("\"") + q(GetParam()) + q("\"");
  EXPECT_EQ(capture.lines(), QStringList{q("ERROR Invalid log level: ") + quoted +
                                         q(" . Ignoring and using the default.")});
}

// Names match exactly, including case and spaces. There is no name generator because "" and "
// INFO" cannot be part of a test's name.
INSTANTIATE_TEST_SUITE_P(Names, UnknownLevelNameTest,
                         ::testing::Values("debug", "Info", "", " INFO", "WARNING", "7"));

TEST(LogLine, PiecesAreJoinedBySpacesAndValuesQuoted) {
  test::LogCapture capture;
  // Literals and numbers go in bare, QString and QByteArray values in quotes. The newline in the
  // value comes out as a backslash and an n, so the entry stays on one line.
  ZLOG_INFO() << "literal text" << QString::fromUtf8("a \"quoted\"\nvalue") << 42 << -1
              << QByteArray("bytes") << "end";
  EXPECT_EQ(capture.lines(),
            QStringList{q("INFO literal text \"a \\\"quoted\\\"\\nvalue\" 42 -1 \"bytes\" end")});
}

int g_built = 0;
const char* countBuild() {
  ++g_built;
  return "built";
}

TEST(LogLine, IsBuiltOnlyWhenItsLevelIsOn) {
  test::LogCapture capture(log::Level::Warn);
  g_built = 0;
  ZLOG_TRACE() << countBuild();
  ZLOG_DEBUG() << countBuild();
  ZLOG_INFO() << countBuild();
  // The streamed expressions are not even evaluated when the level is off, so nothing the program
  // relies on may happen inside them.
  EXPECT_EQ(g_built, 0);
  ZLOG_WARN() << countBuild();
  ZLOG_ERROR() << countBuild();
  ZLOG_FATAL() << countBuild();
  EXPECT_EQ(g_built, 3);
  EXPECT_EQ(capture.lines(), (QStringList{q("WARN built"), q("ERROR built"), q("FATAL built")}));
}

TEST(LogLevel, ValueAboveTheTableIsWrittenAsItsNumber) {
  test::LogCapture capture;
  log::setLevel(static_cast<log::Level>(9));
  EXPECT_EQ(capture.lines(), QStringList{q("INFO Setting log level to 9")});
  // A level of 9 lies above FATAL, so it switches every level off.
  EXPECT_FALSE(log::enabled(log::Level::Fatal));
}

// The daily file's name, for every kind of date, is the one Qt's date
// format gives.
TEST(LogFileName, IsTheDateAsQtWritesIt) {
  for (const QDate& date :
       {QDate(2027, 1, 1), QDate(2000, 2, 29), QDate(1999, 12, 31), QDate(1000, 1, 1),
        QDate(9999, 12, 31), QDate(999, 12, 31), QDate(10000, 1, 1), QDate(-44, 3, 15), QDate()}) {
    // The expected name comes from Qt itself, also for years without four digits. The invalid date
    // formats to nothing, leaving just "_zarnlib.log".
    EXPECT_EQ(log::logFileName(date),
              date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_zarnlib.log"))
        << date.toString().toStdString();
  }
}

}  // namespace
}  // namespace zarn
