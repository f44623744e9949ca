// ZARN_LOG_STDERR: a call's lines on the process's standard error as well,
// at a level of their own.
#include "logging/log_mirror.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ostream>

#include "logging/log_handler.h"
#include "logging/log_location.h"

namespace zarn {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Standard error sent to a file while it lives; what the test wrote there
// is read back afterwards.
class CapturedStderr {
 public:
  explicit CapturedStderr(const QString& path)
      : file_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600)),
        saved_(::dup(STDERR_FILENO)),
        path_(path) {
    std::fflush(stderr);
    ::dup2(file_, STDERR_FILENO);
  }
  ~CapturedStderr() { restore(); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  QStringList lines() {
    restore();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      ::close(file_);
      saved_ = -1;
    }
  }

  int file_;
  int saved_;
  QString path_;
};

void setVariable(const char* name, const char* value) {
  if (value == nullptr) {
    qunsetenv(name);
  } else {
    qputenv(name, value);
  }
}

struct MirrorCase {
  const char* label;
  const char* mirrorLevel;  // ZARN_LOG_STDERR; nullptr: unset
  const char* fileLevel;    // ZARN_LOG_LEVEL; nullptr: unset (INFO)
  QStringList onStderr;     // exactly these call lines, in order
  QStringList inFile;       // the call lines of the file, after the version line
};

void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.label; }

class LogMirror : public ::testing::TestWithParam<MirrorCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    for (const char* name : {"ZARN_LOG_DIR", "ZARN_LOG_LEVEL", "ZARN_LOG_STDERR"}) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name), qgetenv(name));
    }
    qputenv("ZARN_LOG_DIR", QFile::encodeName(dir_.filePath(q("logs"))));
  }
  void TearDown() override {
    for (const auto& [name, had, value] : saved_) {
      setVariable(name, had ? value.constData() : nullptr);
    }
  }

  // The lines of one call that logs one line at each level from DEBUG up.
  void logOneOfEach() {
    LogHandler handler;
    ZLOG_DEBUG() << "a debug line";
    ZLOG_INFO() << "an info line";
    ZLOG_WARN() << "a warning";
    ZLOG_ERROR() << "an error" << q("with a value");
  }

  QStringList fileLines() const {
    QFile file(dir_.filePath(q("logs/")) + log::logFileName(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly)) {
      return {};
    }
    QStringList lines;
    for (const QString& line :
         QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      lines << line.mid(24);  // after the time stamp
    }
    return lines;
  }

  QTemporaryDir dir_;
  std::vector<std::tuple<const char*, bool, QByteArray>> saved_;
};

// The start-up lines of a call are not the subject here.
QStringList withoutStartup(const QStringList& lines) {
  QStringList rest;
  for (const QString& line : lines) {
    if (!line.contains(q("ZARNlib v ")) && !line.contains(q("Logger created")) &&
        !line.contains(q("Built with Qt")) && !line.contains(q("Created file destination")) &&
        !line.contains(q("Environment variable sets"))) {
      rest << line;
    }
  }
  return rest;
}

TEST_P(LogMirror, MirrorsTheLinesOfItsOwnLevel) {
  const MirrorCase& c = GetParam();
  setVariable("ZARN_LOG_STDERR", c.mirrorLevel);
  setVariable("ZARN_LOG_LEVEL", c.fileLevel);
  QStringList onStderr;
  {
    CapturedStderr captured(dir_.filePath(q("stderr")));
    logOneOfEach();
    onStderr = captured.lines();
  }
  EXPECT_EQ(withoutStartup(onStderr), c.onStderr);
  EXPECT_EQ(withoutStartup(fileLines()), c.inFile);
}

const QStringList kInfoAndUp{q("INFO  an info line"), q("WARN  a warning"),
                             q("ERROR an error \"with a value\"")};

INSTANTIATE_TEST_SUITE_P(
    Levels, LogMirror,
    ::testing::Values(
        MirrorCase{"Unset", nullptr, nullptr, {}, kInfoAndUp},
        MirrorCase{"Info",
                   "INFO",
                   nullptr,
                   {q("zarnlib: INFO an info line"), q("zarnlib: WARN a warning"),
                    q("zarnlib: ERROR an error \"with a value\"")},
                   kInfoAndUp},
        // Below the file's level: the file does not get the extra lines.
        MirrorCase{"DebugOnStderrOnly",
                   "DEBUG",
                   nullptr,
                   {q("zarnlib: DEBUG a debug line"), q("zarnlib: INFO an info line"),
                    q("zarnlib: WARN a warning"), q("zarnlib: ERROR an error \"with a value\"")},
                   kInfoAndUp},
        // Above it: stderr gets fewer lines than the file.
        MirrorCase{"ErrorOnly",
                   "ERROR",
                   "DEBUG",
                   {q("zarnlib: ERROR an error \"with a value\"")},
                   {q("DEBUG a debug line"), q("INFO  an info line"), q("WARN  a warning"),
                    q("ERROR an error \"with a value\"")}},
        MirrorCase{"Off", "OFF", nullptr, {}, kInfoAndUp},
        MirrorCase{"Empty", "", nullptr, {}, kInfoAndUp},
        // Spelt as ZARN_LOG_LEVEL is; anything else mirrors nothing and says so.
        MirrorCase{
            "LowerCaseIsNoLevel",
            "debug",
            nullptr,
            {},
            {q("WARN  ZARN_LOG_STDERR names no log level; nothing is mirrored to stderr"),
             q("INFO  an info line"), q("WARN  a warning"), q("ERROR an error \"with a value\"")}}),
    [](const ::testing::TestParamInfo<MirrorCase>& row) { return row.param.label; });

// A host whose stderr reader has gone must not be ended by SIGPIPE, nor be
// left with a pending one.
TEST_F(LogMirror, AClosedPipeDoesNotRaiseSigpipe) {
  qputenv("ZARN_LOG_STDERR", "INFO");
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(pipeEnds[1], STDERR_FILENO);
  logOneOfEach();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(pipeEnds[1]);
  sigset_t pending;
  sigemptyset(&pending);
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  // The file got its lines all the same.
  EXPECT_EQ(withoutStartup(fileLines()), kInfoAndUp);
}

}  // namespace
}  // namespace zarn
