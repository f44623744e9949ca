/*
 * Each test sets environment variables, lets a LogHandler live for one scope, logs through the
 * ZLOG macros or Qt's own functions, and then reads back the dated file or the lines in a
 * LogCapture. The fixture prepares a private folder and the two variables before any handler
 * exists, because the handler takes its level and folder from them at construction. The inner
 * scopes matter: lines may wait in the handler, and its end is what brings the last of them to the
 * file. The parameterised suites reuse the fixture to vary the change made between two calls, the
 * folder variables and the level variable.
 */
#include "logging/log_handler.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "log_capture.h"
#include "scoped_current_dir.h"
#include "scoped_variable.h"
#include "zarn_revision.h"

namespace zarn {
namespace {

using test::ScopedVariable;

QString q(const char* text) { return QString::fromUtf8(text); }

// As a LogCapture gives it, with one space after the level. The file pads levels to five
// characters, so checks on the file expect "INFO  ZARNlib" with two.
const QString kVersionLine = q("INFO ZARNlib v 0.3.11 revision " ZARN_REVISION);

QString todaysFileName() {
  return QDate::currentDate().toString(q("yyyy-MM-dd")) + q("_zarnlib.log");
}

// The mask drops the file type but keeps the set-id and sticky bits, so a stray one fails a
// comparison with 0700. A failed stat gives -1, which equals no mode.
int modeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0
             ? static_cast<int>(info.st_mode & 07777)
             : -1;
}

// Every test logs to a folder of its own (ZARN_LOG_DIR), with
// ZARN_LOG_LEVEL under its control.
class LogHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Today's file; a call that crossed midnight wrote yesterday's.
  QString logFilePath() const {
    const QDate today = QDate::currentDate();
    // Today is tried first, so yesterday's file is taken only when there is none for today.
    for (const QDate& date : {today, today.addDays(-1)}) {
      const QString path =
          logDir_ + QLatin1Char('/') + date.toString(q("yyyy-MM-dd")) + q("_zarnlib.log");
      if (QFile::exists(path)) {
        return path;
      }
    }
    return QString();
  }

  // An empty path does not open, so a missing file and an empty one both read as no lines.
  // Skipping empty parts drops the piece after the last newline: "a\nb\n" counts as two lines.
  QStringList fileLines() const {
    QFile file(logFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // Declaration order matters here: the folder must exist before its path is derived, and the path
  // before the variable is set from it. Destruction runs backwards, so the variables go before the
  // folder is removed. "logs" itself is not created here; that is left to the handler.
  QTemporaryDir dir_;
  QString logDir_ = dir_.filePath(q("logs"));
  QByteArray logDirValue_ = QFile::encodeName(logDir_);
  ScopedVariable logDirVariable_{"ZARN_LOG_DIR", logDirValue_};
  ScopedVariable levelVariable_{"ZARN_LOG_LEVEL", nullptr};
};

TEST_F(LogHandlerTest, WritesTheDatedFileInTheLogFolder) {
  { LogHandler handler; }
  ASSERT_FALSE(logFilePath().isEmpty());
  const QStringList lines = fileLines();
  // A handler writes its version line unasked, so a call that logs nothing leaves exactly one
  // line. The assertion also guards lines[0] below.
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
  // One version line from the first call, then a version line and the error from the second: 1 +
  // 2.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].endsWith(q(" revision " ZARN_REVISION)));
  EXPECT_TRUE(lines[1].endsWith(q(" revision " ZARN_REVISION)));
  EXPECT_TRUE(lines[2].endsWith(q("ERROR second call")));
  EXPECT_EQ(QDir(logDir_).entryList(QDir::Files).size(), 1);
}

// Lines wait in the call until an error, a flush (the transport's, once a
// request keeps the call waiting; the retry's, before it pauses) or the
// call's end; they reach the file in the order they were logged, each whole.
TEST_F(LogHandlerTest, HeldBackLinesComeWithTheNextErrorAFlushOrTheEnd) {
  const auto texts = [this] {
    QStringList withoutStamps;
    for (const QString& line : fileLines()) {
      // The stamp has 10 characters of date, a "T" and 12 of time; with the space after it the
      // level starts at index 24.
      withoutStamps << line.mid(24);
    }
    return withoutStamps;
  };
  {
    LogHandler handler;
    ZLOG_INFO() << "first";
    ZLOG_WARN() << "warned";
    // Three lines are waiting by now, the version line among them. A warning does not push them
    // out.
    EXPECT_TRUE(texts().isEmpty());
    ZLOG_ERROR() << "failed";
    EXPECT_EQ(texts(), QStringList({q("INFO  ZARNlib v 0.3.11 revision " ZARN_REVISION),
                                    q("INFO  first"), q("WARN  warned"), q("ERROR failed")}));
    ZLOG_INFO() << "before the request";
    // The error emptied the queue but did not end the waiting: the next INFO line is held again.
    EXPECT_EQ(texts().size(), 4);
    log::flush();
    EXPECT_EQ(texts().size(), 5);
    EXPECT_EQ(texts().last(), q("INFO  before the request"));
    ZLOG_WARN() << "last";
    ZLOG_DEBUG() << "below the level";
    // The warning waits, and the DEBUG line is dropped at the INFO level rather than held.
    EXPECT_EQ(texts().size(), 5);
  }
  const QStringList lines = texts();
  // Five lines were in the file, and the handler's end adds the one warning that was waiting.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.last(), q("WARN  last"));
}

// However many lines a call logs, what it holds back stays a few kilobytes.
TEST_F(LogHandlerTest, AManyLinedCallWritesAsItGoes) {
  // Still alive when the file is read, so the count shows what was written during the call, not at
  // its end.
  LogHandler handler;
  const QString text(200, QLatin1Char('x'));
  for (int i = 0; i < 100; ++i) {
    ZLOG_INFO() << text;
  }
  // 100 lines of over 200 bytes: all but the last few kilobytes are written.
  EXPECT_GE(fileLines().size(), 60);
}

TEST_F(LogHandlerTest, OffSuppressesEveryLine) {
  // Has to come before the handler, which settles the level while it is constructed.
  qputenv("ZARN_LOG_LEVEL", "OFF");
  test::LogCapture capture;
  {
    LogHandler handler;
    EXPECT_EQ(log::currentLevel(), log::Level::Off);
    ZLOG_FATAL() << "not even this";
    qCritical("nor Qt's own messages");
  }
  // Even the version line, which is logged at INFO, is missing.
  EXPECT_TRUE(capture.lines().isEmpty());
  EXPECT_TRUE(fileLines().isEmpty());
}

TEST_F(LogHandlerTest, AFileThatCannotBeCreatedDoesNotStopTheCall) {
  // "logs" as a plain file: neither the folder nor the log file can be made.
  QFile blocker(logDir_);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A path that runs through a plain file cannot be created by anyone, so this fails even for a
  // user whom folder permissions would not stop.
  const QByteArray below = QFile::encodeName(logDir_ + q("/zarn"));
  // Takes the place of the fixture's folder until the test ends.
  const ScopedVariable unusable("ZARN_LOG_DIR", below);
  test::LogCapture capture;
  {
    LogHandler handler;
    ZLOG_ERROR() << "still logged";
  }
  // Without a file the lines still go through the logger, the version line included.
  EXPECT_EQ(capture.lines(), (QStringList{kVersionLine, q("ERROR still logged")}));
  EXPECT_FALSE(QFileInfo::exists(logDir_ + q("/zarn")));
}

TEST_F(LogHandlerTest, FoldersAndFilesAreTheUsersAlone) {
  const QByteArray deep = QFile::encodeName(dir_.filePath(q("a/b/logs")));
  const ScopedVariable nested("ZARN_LOG_DIR", deep);
  { LogHandler handler; }
  // None of the three folders existed before, so the handler made the outermost one as well as the
  // one it was given, both with mode 0700.
  EXPECT_EQ(modeOf(dir_.filePath(q("a"))), 0700);
  EXPECT_EQ(modeOf(dir_.filePath(q("a/b/logs"))), 0700);
  // The path ends in a slash, so the file name is appended directly.
  EXPECT_EQ(modeOf(dir_.filePath(q("a/b/logs/")) + todaysFileName()), 0600);
}

// The file stays open from one call to the next; what happened to it
// meanwhile is seen, as opening it anew would see it.
struct BetweenCallsCase {
  const char* name;
  // Runs when the first handler is gone and the second not yet made. It is a plain function
  // pointer, so the lambdas can capture nothing and get both paths as arguments.
  void (*change)(const QString& log, const QString& folder);
  bool secondCallLogged;  // the second call's line is in the file under the name
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const BetweenCallsCase& c, std::ostream* os) { *os << c.name; }

// An empty file of the test's own at `path`.
bool createEmptyFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

class LogBetweenCallsTest : public LogHandlerTest,
                            public ::testing::WithParamInterface<BetweenCallsCase> {};

TEST_P(LogBetweenCallsTest, TheNextCallSeesWhatBecameOfTheFile) {
  const BetweenCallsCase& c = GetParam();
  {
    LogHandler first;
    ZLOG_ERROR() << "first call";
  }
  // Kept from before the change, so it still names the log's place when the file there has been
  // moved or removed.
  const QString log = logFilePath();
  ASSERT_FALSE(log.isEmpty());
  c.change(log, logDir_);
  {
    LogHandler second;
    ZLOG_ERROR() << "second call";
  }
  const QStringList lines = fileLines();
  // The emptiness test comes first because last() needs a non-empty list. Only the last line
  // counts: a new file holds two lines, the unchanged one four.
  EXPECT_EQ(!lines.isEmpty() && lines.last().endsWith(q("ERROR second call")), c.secondCallLogged)
      << lines.join('\n').toStdString();
  // The first call's line is nowhere else: no line went to the old file.
  for (const QString& other : QDir(logDir_).entryList(QDir::Files | QDir::Hidden)) {
    QFile file(logDir_ + QLatin1Char('/') + other);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the second call's text is looked for. The first call's line may well be in another
    // file, such as moved.txt after the rename. The log's own name is exempt, as the check above
    // covers it.
    EXPECT_FALSE(file.readAll().contains("second call") &&
                 logDir_ + QLatin1Char('/') + other != log)
        << other.toStdString();
  }
  // Left out for the link, where stat would follow it and report the target's mode. Elsewhere the
  // file may have started with another mode, 0644 in one case, so 0600 shows that the second call
  // set it.
  if (c.secondCallLogged) {
    EXPECT_EQ(modeOf(log), 0600);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LogBetweenCallsTest,
    ::testing::Values(BetweenCallsCase{"Unchanged", [](const QString&, const QString&) {}, true},
                      BetweenCallsCase{"Removed",
                                       [](const QString& log, const QString&) {
                                         ASSERT_TRUE(QFile::remove(log));
                                       },
                                       true},
                      BetweenCallsCase{"RenamedAway",
                                       [](const QString& log, const QString& folder) {
                                         // A descriptor left open follows the file to its new
                                         // name, so a call that wrote on without looking would add
                                         // to moved.txt.
                                         ASSERT_TRUE(QFile::rename(log, folder + q("/moved.txt")));
                                       },
                                       true},
                      BetweenCallsCase{"ReplacedByAnotherFile",
                                       [](const QString& log, const QString& folder) {
                                         const QString other = folder + q("/other.txt");
                                         ASSERT_TRUE(createEmptyFile(other));
                                         // The system's rename replaces an existing file in one
                                         // step, whereas QFile::rename refuses when the new name
                                         // is taken.
                                         ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                                                            QFile::encodeName(log).constData()),
                                                   0);
                                       },
                                       true},
                      BetweenCallsCase{"MadeReadableToOthers",
                                       [](const QString& log, const QString&) {
                                         ASSERT_EQ(
                                             ::chmod(QFile::encodeName(log).constData(), 0644), 0);
                                       },
                                       true},
                      BetweenCallsCase{"ReplacedByALink",
                                       [](const QString& log, const QString& folder) {
                                         const QString target = folder + q("/target.txt");
                                         ASSERT_TRUE(createEmptyFile(target));
                                         // The name has to be free before a link can be made under
                                         // it.
                                         ASSERT_TRUE(QFile::remove(log));
                                         // The log's name now leads to target.txt. The second call
                                         // must not write through it, so the line is expected in
                                         // neither place.
                                         ASSERT_TRUE(QFile::link(target, log));
                                       },
                                       false}),
    [](const ::testing::TestParamInfo<BetweenCallsCase>& param) {
      // Becomes part of the test's name, so it must be unique in the suite and made of letters,
      // digits and underscores.
      return std::string(param.param.name);
    });

struct LocationCase {
  const char* name;
  const char* logDir;     // below the test's folder; null: unset
  const char* stateHome;  // below the test's folder, or as it stands when not starting with
                          // "/"; null: unset
  const char* expected;   // below the test's folder
};

void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class LogLocationTest : public LogHandlerTest,
                        public ::testing::WithParamInterface<LocationCase> {};

// Never in the current directory, which is the host's (a release tree,
// /usr/bin).
TEST_P(LogLocationTest, FollowsTheVariablesAndNeverTheCurrentDirectory) {
  const LocationCase& c = GetParam();
  const auto below = [this](const char* path) {
    return QFile::encodeName(dir_.filePath(QString::fromUtf8(path)));
  };
  const QByteArray logDir = c.logDir != nullptr ? below(c.logDir) : QByteArray();
  // "/state" loses its slash and becomes a path in the test's folder; "state" is passed on
  // unchanged, as a relative value.
  const QByteArray stateHome = c.stateHome == nullptr  ? QByteArray()
                               : c.stateHome[0] == '/' ? below(c.stateHome + 1)
                                                       : QByteArray(c.stateHome);
  const QByteArray home = below("home");
  const ScopedVariable logVariable("ZARN_LOG_DIR",
                                   c.logDir != nullptr ? logDir.constData() : nullptr);
  const ScopedVariable stateVariable("XDG_STATE_HOME",
                                     c.stateHome != nullptr ? stateHome.constData() : nullptr);
  // Keeps the default location inside the test's folder instead of the real home.
  const ScopedVariable homeVariable("HOME", home);
  ASSERT_TRUE(QDir().mkpath(dir_.filePath(q("cwd"))));
  {
    // Entered only while the handler lives. The folder starts out empty, so a relative "state"
    // wrongly followed would show up in it.
    const test::ScopedCurrentDir inCwd(dir_.filePath(q("cwd")));
    ASSERT_TRUE(inCwd.entered());
    LogHandler handler;
  }
  const QString expected = dir_.filePath(QString::fromUtf8(c.expected)) + q("/") + todaysFileName();
  EXPECT_TRUE(QFile::exists(expected)) << expected.toStdString();
  EXPECT_TRUE(QDir(dir_.filePath(q("cwd"))).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLocationTest,
    ::testing::Values(LocationCase{"NamedFolder", "named", "/state", "named"},
                      LocationCase{"StateHome", nullptr, "/state", "state/zarn/logs"},
                      LocationCase{"HomeDefault", nullptr, nullptr, "home/.local/state/zarn/logs"},
                      LocationCase{"RelativeStateHomeIsIgnored", nullptr, "state",
                                   "home/.local/state/zarn/logs"}),
    [](const ::testing::TestParamInfo<LocationCase>& p) { return p.param.name; });

// The default folder is the library's own and is closed to others; a folder
// the user named is left as it is.
TEST_F(LogHandlerTest, OnlyTheDefaultFolderIsTightened) {
  const QString ours = dir_.filePath(q("state/zarn/logs"));
  const QString named = dir_.filePath(q("named"));
  ASSERT_TRUE(QDir().mkpath(ours));
  ASSERT_TRUE(QDir().mkpath(named));
  // Set explicitly because the mode mkpath gives depends on the umask.
  ASSERT_EQ(::chmod(QFile::encodeName(ours).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(named).constData(), 0755), 0);
  const QByteArray state = QFile::encodeName(dir_.filePath(q("state")));
  const QByteArray namedValue = QFile::encodeName(named);
  {
    // With no folder named, the location comes from XDG_STATE_HOME: "state" plus "zarn/logs" is
    // the folder made above.
    const ScopedVariable unset("ZARN_LOG_DIR", nullptr);
    const ScopedVariable stateVariable("XDG_STATE_HOME", state);
    LogHandler handler;
  }
  {
    const ScopedVariable logVariable("ZARN_LOG_DIR", namedValue);
    LogHandler handler;
  }
  EXPECT_EQ(modeOf(ours), 0700);
  EXPECT_EQ(modeOf(named), 0755);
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
  // Null keeps the variable unset as the fixture left it; an empty string sets it to nothing,
  // which is a case of its own and reported as an invalid level.
  if (c.value != nullptr) {
    qputenv("ZARN_LOG_LEVEL", c.value);
  }
  // Made before the handler so that it sees the lines logged during construction.
  test::LogCapture capture;
  LogHandler handler;
  EXPECT_EQ(log::currentLevel(), c.level);
  EXPECT_EQ(capture.lines(), c.lines);
}

// The first version is fixed when the test is compiled, the second asked of the Qt library loaded
// at run time, so the two may differ.
const QString kQtLine = q("DEBUG Built with Qt " ZARN_BUILT_QT_VERSION " Now linking Qt ") +
                        QString::fromLatin1(qVersion());

// A value that is no level gives its error first and then the version line, since INFO stays in
// force. WARN gives nothing, as the version line is below it.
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
// Qt takes a plain function here, so the messages are gathered in a global list.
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
    // Dropped for its level, and not handed on to the host's handler either.
    qDebug("below the level");
  }
  qWarning("after the call");
  // Installing a handler returns the one it replaces, so this line checks that the host's was back
  // and also restores the one from before the test.
  EXPECT_EQ(qInstallMessageHandler(before), hostHandler);

  EXPECT_EQ(g_hostMessages, QStringList{q("after the call")});
  EXPECT_EQ(capture.lines(log::Level::Warn), QStringList{q("Qt: certificate 3 rejected")});
  EXPECT_FALSE(capture.anyContains(q("below the level")));
  EXPECT_TRUE(fileLines().last().endsWith(q("WARN  Qt: certificate 3 rejected")));
}

}  // namespace
}  // namespace zarn
