/*
 * Checks the log file in a real temporary folder: line layout, owner-only mode, appending, refusal
 * of symbolic links, and rotation by size. Most tests write through writeLine, while the
 * concurrency test collects lines with appendLine and hands them over with writeBlock. The results
 * are read back from disk and judged by names, sizes, modes and contents. LogFileTest supplies the
 * folder, and LogFileRotation reuses it for several file names.
 */
#include "logging/log_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"

namespace zarn::log {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// lstat looks at the path itself, so a link would not report its target's mode. The result is -1,
// which no mode can equal, when the path cannot be examined.
int modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0
             ? static_cast<int>(info.st_mode & 07777)
             : -1;
}

QByteArray contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const char* name) const { return dir_.filePath(q(name)); }
  static void write(LogFile& file, const char* level, const std::string& text) {
    file.writeLine(level, text.data(), text.size());
  }

  QTemporaryDir dir_;
};

TEST_F(LogFileTest, LinesHaveTheTimeTheLevelAndTheText) {
  auto file = LogFile::open(path("a.log"), 1000, 2);
  ASSERT_TRUE(file);
  write(*file, "INFO", "first");
  write(*file, "ERROR", "second line");
  write(*file, "TRACE", "");
  const QStringList lines = QString::fromUtf8(contents(path("a.log"))).split(QLatin1Char('\n'));
  // Three lines, each ended by a newline, split into four parts with an empty last one.
  ASSERT_EQ(lines.size(), 4);
  const QRegularExpression stamp(q("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stamp.match(lines[i]).hasMatch()) << lines[i].toStdString();
  }
  // The stamp takes 23 characters plus a space, so the level starts at 24. It is padded to five,
  // then a space follows: INFO gets two spaces, ERROR one.
  EXPECT_EQ(lines[0].mid(24), q("INFO  first"));
  EXPECT_EQ(lines[1].mid(24), q("ERROR second line"));
  EXPECT_EQ(lines[2].mid(24), q("TRACE "));
  EXPECT_EQ(lines[3], QString());
  EXPECT_EQ(modeOf(path("a.log")), 0600);
}

TEST_F(LogFileTest, AnExistingFileIsAppendedToAndMadeOwnerOnly) {
  QFile existing(path("a.log"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("earlier\n");
  existing.close();
  // Sets the mode explicitly, since the umask shapes the mode of a new file; opening must then
  // tighten it to 0600.
  ASSERT_EQ(::chmod(QFile::encodeName(path("a.log")).constData(), 0644), 0);
  auto file = LogFile::open(path("a.log"), 1000, 2);
  ASSERT_TRUE(file);
  write(*file, "WARN", "later");
  EXPECT_TRUE(contents(path("a.log")).startsWith("earlier\n"));
  EXPECT_TRUE(contents(path("a.log")).endsWith(" WARN  later\n"));
  EXPECT_EQ(modeOf(path("a.log")), 0600);
}

TEST_F(LogFileTest, ASymbolicLinkIsNotFollowed) {
  QFile target(path("target"));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("untouched\n");
  target.close();
  ASSERT_EQ(::chmod(QFile::encodeName(path("target")).constData(), 0644), 0);
  ASSERT_TRUE(QFile::link(path("target"), path("a.log")));
  EXPECT_FALSE(LogFile::open(path("a.log"), 1000, 2));
  EXPECT_EQ(contents(path("target")), "untouched\n");
  EXPECT_EQ(modeOf(path("target")), 0644);
}

// Processes (of two threads each) that write to one log at once, each
// process through a file object of its own, rotate it one at a time: every
// line of every writer is in the kept files, in the order it was written,
// and no file is larger than its limit by more than one block.
TEST_F(LogFileTest, ProcessesRotatingOneLogAtOnceLoseNoLine) {
  constexpr int kProcesses = 4;
  constexpr int kThreads = 2;
  constexpr int kBlocks = 120;
  constexpr int kLinesPerBlock = 3;
  constexpr std::size_t kLimit = 16 * 1024;
  // Room for everything written: nothing is rotated away.
  constexpr std::size_t kKept = 16;
  const QString log = path("shared.log");
  std::vector<pid_t> writers;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto file = LogFile::open(log, kLimit, kKept);
      if (!file) _exit(1);
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        // p and t are copied because t changes while the threads run; file can be a reference
        // since the joins come before it goes.
        threads.emplace_back([&file, p, t] {
          for (int b = 0; b < kBlocks; ++b) {
            std::string block;
            for (int l = 0; l < kLinesPerBlock; ++l) {
              const std::string text = "writer " + std::to_string(p) + "." + std::to_string(t) +
                                       " block " + std::to_string(b) + " line " + std::to_string(l);
              file->appendLine(&block, "INFO", text.data(), text.size());
            }
            file->writeBlock(block);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      // Leaving by _exit keeps the child from returning into the test runner, where the fixture's
      // end would remove the folder that the parent still uses.
      _exit(0);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = -1;
    ASSERT_TRUE(test::waitForChild(pid, std::chrono::seconds(60), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  QStringList files = QDir(dir_.path()).entryList({QStringLiteral("shared*.log")}, QDir::Files);
  EXPECT_GT(files.size(), 4) << "the writers rotated a few times";
  // kKept rotated files and the current one would make 17. Staying below that shows the last slot
  // was never filled, so nothing can have been dropped. The run writes about 164 KB, roughly ten
  // files of 16 KB.
  EXPECT_LT(static_cast<std::size_t>(files.size()), kKept + 1) << "nothing was rotated away";
  // The oldest file first, so that each writer's lines come in its order.
  std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
    // shared.3.log has three parts and gives 3; shared.log has two and gives 0, so the current
    // file sorts last.
    const auto index = [](const QString& name) {
      const QStringList parts = name.split(QLatin1Char('.'));
      return parts.size() == 3 ? parts[1].toInt() : 0;
    };
    return index(a) > index(b);
  });
  std::map<std::string, int> next;  // writer -> the next block expected
  int lines = 0;
  std::size_t largestBlock = 0;
  for (const QString& name : files) {
    const QByteArray text = contents(dir_.filePath(name));
    for (const QByteArray& line : text.split('\n')) {
      if (line.isEmpty()) continue;
      const QList<QByteArray> words = line.mid(24).split(' ');
      ASSERT_EQ(words.size(), 8) << line.toStdString();
      const std::string writer = words[3].toStdString();
      const int block = words[5].toInt();
      if (words[7] == "0") {
        EXPECT_EQ(block, next[writer]) << "a block of writer " << writer << " is missing";
        next[writer] = block + 1;
      }
      largestBlock = std::max<std::size_t>(largestBlock, static_cast<std::size_t>(line.size()) + 1);
      ++lines;
    }
    // largestBlock holds the longest line with its newline, at most 58 bytes here, so three lines
    // allow up to 174 bytes over the limit.
    EXPECT_LE(static_cast<std::size_t>(text.size()), kLimit + kLinesPerBlock * largestBlock)
        << name.toStdString();
  }
  EXPECT_EQ(lines, kProcesses * kThreads * kBlocks * kLinesPerBlock);
  EXPECT_EQ(next.size(), static_cast<std::size_t>(kProcesses * kThreads));
}

struct RotationCase {
  const char* name;
  const char* file;
  std::vector<const char*> rotated;  // oldest last
};

void PrintTo(const RotationCase& rotation, std::ostream* out) { *out << rotation.name; }

class LogFileRotation : public LogFileTest, public ::testing::WithParamInterface<RotationCase> {};

// Lines of 50 bytes (a 24-byte stamp, "INFO  ", 19 characters and the line
// end) into files of at most 120 bytes: two lines a file.
TEST_P(LogFileRotation, KeepsTheNewestFilesUnderTheLimit) {
  const RotationCase& c = GetParam();
  auto file = LogFile::open(dir_.filePath(QString::fromUtf8(c.file)), 120, 2);
  ASSERT_TRUE(file);
  // A third line would make 150 bytes, so the seven lines fall into ab, cd, ef and g. With two
  // rotated files kept, ab is deleted.
  for (char line = 'a'; line <= 'g'; ++line) {
    write(*file, "INFO", std::string(19, line));
  }
  file.reset();
  const auto linesOf = [&](const char* name) {
    QByteArray letters;
    for (const QByteArray& line : contents(path(name)).split('\n')) {
      if (!line.isEmpty()) letters += line.back();
    }
    return letters;
  };
  EXPECT_EQ(linesOf(c.file), "g");
  ASSERT_EQ(c.rotated.size(), 2u);
  EXPECT_EQ(linesOf(c.rotated[0]), "ef");
  EXPECT_EQ(linesOf(c.rotated[1]), "cd");
  // Hidden is needed for the names that start with a dot, and it also lists the lock file, which
  // is not a log.
  QStringList files = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
  files.removeAll(QStringLiteral(".zarnlib-rotation.lock"));  // the folder's rotation lock
  EXPECT_EQ(files.size(), 3) << "the oldest lines went";
  for (const char* name : {c.file, c.rotated[0], c.rotated[1]}) {
    EXPECT_LE(contents(path(name)).size(), 120) << name;
    EXPECT_EQ(modeOf(path(name)), 0600) << name;
  }
}

// The number goes before an extension, or at the end when there is none. A leading dot starts no
// extension, and a trailing dot stays, giving zarnlib..1.
INSTANTIATE_TEST_SUITE_P(
    Names, LogFileRotation,
    ::testing::Values(RotationCase{"DatedLog",
                                   "2026-01-02_zarnlib.log",
                                   {"2026-01-02_zarnlib.1.log", "2026-01-02_zarnlib.2.log"}},
                      RotationCase{"NoExtension", "zarnlib", {"zarnlib.1", "zarnlib.2"}},
                      RotationCase{
                          "HiddenWithoutExtension", ".zarnlib", {".zarnlib.1", ".zarnlib.2"}},
                      RotationCase{"TrailingDot", "zarnlib.", {"zarnlib..1", "zarnlib..2"}}),
    [](const ::testing::TestParamInfo<RotationCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace zarn::log
