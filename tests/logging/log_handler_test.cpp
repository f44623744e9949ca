#include "logging/log_handler.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "log_capture.h"
#include "zarn_revision.h"

namespace zarn {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

const QString kVersionLine = q("INFO ZARNlib v 0.3.11 revision " ZARN_REVISION);

// Every test runs in a fresh current directory, so the log files it writes
// are its own, and with ZARN_LOG_LEVEL under its control.
class LogHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previousDirectory_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    hadLevel_ = qEnvironmentVariableIsSet("ZARN_LOG_LEVEL");
    previousLevel_ = qgetenv("ZARN_LOG_LEVEL");
    qunsetenv("ZARN_LOG_LEVEL");
  }

  void TearDown() override {
    QDir::setCurrent(previousDirectory_);
    if (hadLevel_) {
      qputenv("ZARN_LOG_LEVEL", previousLevel_);
    } else {
      qunsetenv("ZARN_LOG_LEVEL");
    }
  }

  // Today's file; a call that crossed midnight wrote yesterday's.
  QString logFilePath() const {
    const QDate today = QDate::currentDate();
    for (const QDate& date : {today, today.addDays(-1)}) {
      const QString path =
          dir_.filePath(q("logs/zarn/") + date.toString(q("yyyy-MM-dd")) + q("_zarnlib.log"));
      if (QFile::exists(path)) {
        return path;
      }
    }
    return QString();
  }

  QStringList fileLines() const {
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QTemporaryDir dir_;
  QString previousDirectory_;
  bool hadLevel_ = false;
  QByteArray previousLevel_;
};

TEST_F(LogHandlerTest, WritesTheDatedFileUnderTheCurrentDirectory) {
  { LogHandler handler; }
  ASSERT_FALSE(logFilePath().isEmpty());
  const QStringList lines = fileLines();
  ASSERT_EQ(lines.size(), 1);
  // Time stamp, level, then the line as built.
  const QRegularExpression format(
      q("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} INFO  ZARNlib v 0\\.3\\.11 revision "
        "[0-9a-f]{40}$"));
  EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
}

TEST_F(LogHandlerTest, TwoCallsOnTheSameDayAppendToOneFile) {
  { LogHandler first; }
  {
    LogHandler second;
    ZLOG_ERROR() << "second call";
  }
  const QStringList lines = fileLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(q(" revision " ZARN_REVISION)));
  EXPECT_TRUE(lines[1].endsWith(q(" revision " ZARN_REVISION)));
  EXPECT_TRUE(lines[2].endsWith(q("ERROR second call")));
  EXPECT_EQ(QDir(dir_.filePath(q("logs/zarn"))).entryList(QDir::Files).size(), 1);
}

TEST_F(LogHandlerTest, OffSuppressesEveryLine) {
  qputenv("ZARN_LOG_LEVEL", "OFF");
  test::LogCapture capture;
  {
    LogHandler handler;
    EXPECT_EQ(log::currentLevel(), log::Level::Off);
    ZLOG_FATAL() << "not even this";
    qCritical("nor Qt's own messages");
  }
  EXPECT_TRUE(capture.lines().isEmpty());
  EXPECT_TRUE(fileLines().isEmpty());
}

TEST_F(LogHandlerTest, AFileThatCannotBeCreatedDoesNotStopTheCall) {
  // "logs" as a plain file: neither the folder nor the log file can be made.
  QFile blocker(dir_.filePath(q("logs")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  test::LogCapture capture;
  {
    LogHandler handler;
    ZLOG_ERROR() << "still logged";
  }
  EXPECT_EQ(capture.lines(), (QStringList{kVersionLine, q("ERROR still logged")}));
  EXPECT_TRUE(logFilePath().isEmpty());
}

struct EnvironmentCase {
  const char* name;
  const char* value;  // null: the variable is unset
  log::Level level;
  QStringList lines;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class EnvironmentLevelTest : public LogHandlerTest,
                             public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentLevelTest, ChoosesTheLevelOfTheStartUpLines) {
  const EnvironmentCase& c = GetParam();
  if (c.value != nullptr) {
    qputenv("ZARN_LOG_LEVEL", c.value);
  }
  test::LogCapture capture;
  LogHandler handler;
  EXPECT_EQ(log::currentLevel(), c.level);
  EXPECT_EQ(capture.lines(), c.lines);
}

const QString kQtLine = q("DEBUG Built with Qt " ZARN_BUILT_QT_VERSION " Now linking Qt ") +
                        QString::fromLatin1(qVersion());

INSTANTIATE_TEST_SUITE_P(
    Values, EnvironmentLevelTest,
    ::testing::Values(
        EnvironmentCase{"Unset", nullptr, log::Level::Info, {kVersionLine}},
        EnvironmentCase{"Debug",
                        "DEBUG",
                        log::Level::Debug,
                        {q("DEBUG Environment variable sets the default log level to \"DEBUG\""),
                         q("DEBUG Created file destination"), q("DEBUG Logger created"),
                         kVersionLine, kQtLine}},
        EnvironmentCase{"LowerCaseDebugKeepsInfo",
                        "debug",
                        log::Level::Info,
                        {q("ERROR Invalid log level: \"debug\" . Ignoring and using the default."),
                         kVersionLine}},
        EnvironmentCase{
            "Empty",
            "",
            log::Level::Info,
            {q("ERROR Invalid log level: \"\" . Ignoring and using the default."), kVersionLine}},
        EnvironmentCase{"Warn", "WARN", log::Level::Warn, {}}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& p) { return p.param.name; });

// The host's own handler, standing in for a host program's.
QStringList g_hostMessages;
void hostHandler(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_hostMessages << message;
}

TEST_F(LogHandlerTest, QtMessagesGoToTheCallsLogAndTheHostHandlerComesBack) {
  g_hostMessages.clear();
  const QtMessageHandler before = qInstallMessageHandler(hostHandler);
  test::LogCapture capture;
  {
    LogHandler handler;
    qWarning("certificate %d rejected", 3);
    qDebug("below the level");
  }
  qWarning("after the call");
  EXPECT_EQ(qInstallMessageHandler(before), hostHandler);

  EXPECT_EQ(g_hostMessages, QStringList{q("after the call")});
  EXPECT_EQ(capture.lines(log::Level::Warn), QStringList{q("Qt: certificate 3 rejected")});
  EXPECT_FALSE(capture.anyContains(q("below the level")));
  EXPECT_TRUE(fileLines().last().endsWith(q("WARN  Qt: certificate 3 rejected")));
}

}  // namespace
}  // namespace zarn
