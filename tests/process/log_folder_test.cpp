// A ZARN_LOG_DIR that other users can write to, with something of theirs
// under the names of the log: no call hangs, nothing that is not the
// user's own log file is written, and a call without a file log says so on
// stderr when the user asked for lines there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <algorithm>
#include <string>

#include "deadline.h"
#include "host_home.h"
#include "library_text.h"
#include "scoped_variable.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

QString todaysName(int rotated = 0) {
  const QString date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
  return rotated == 0 ? date + QStringLiteral("_zarnlib.log")
                      : date + QStringLiteral("_zarnlib.%1.log").arg(rotated);
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

void makeFile(const QString& path, const QByteArray& content, mode_t mode, uid_t owner) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(content);
  file.close();
  ASSERT_EQ(::chmod(native(path).constData(), mode), 0);
  ASSERT_EQ(::lchown(native(path).constData(), owner, owner), 0);
}

// What each entry is: type, mode, owner, size and contents (links not
// followed).
QString describe(const QString& path) {
  struct stat info {};
  if (::lstat(native(path).constData(), &info) != 0) return QStringLiteral("gone");
  QString text = QStringLiteral("mode %1 owner %2 size %3")
                     .arg(info.st_mode, 0, 8)
                     .arg(info.st_uid)
                     .arg(info.st_size);
  if (S_ISLNK(info.st_mode)) text += QStringLiteral(" -> ") + QFile::symLinkTarget(path);
  if (S_ISREG(info.st_mode) && info.st_size < (1 << 20)) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
      text += QStringLiteral(" sha256 ") +
              QString::fromLatin1(
                  QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
    }
  }
  return text;
}

QMap<QString, QString> snapshot(const QString& folder) {
  QMap<QString, QString> entries;
  for (const QString& name : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot))
    entries.insert(name, describe(folder + QLatin1Char('/') + name));
  return entries;
}

struct HostileFolder {
  const char* name;
  void (*arrange)(const QString& folder, const QString& home);
  bool fileLog;     // the call logs to the day's file, which is the user's own
  bool startsFull;  // that file is at its limit before the call
};

void PrintTo(const HostileFolder& c, std::ostream* out) { *out << c.name; }

class HostileLogFolder : public ::testing::TestWithParam<HostileFolder> {};

TEST_P(HostileLogFolder, NoCallHangsAndNothingElseIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
  HostHome home;
  // Shared like /tmp: everyone may write, and only owners remove.
  const QString folder = home.path() + QStringLiteral("/shared-logs");
  ASSERT_EQ(::mkdir(native(folder).constData(), 01777), 0);
  ASSERT_EQ(::chmod(native(folder).constData(), 01777), 0);
  const QString profile = home.path() + QStringLiteral("/.profile");
  makeFile(profile, "export PATH=/usr/bin\n", 0644, ::geteuid());
  GetParam().arrange(folder, home.path());
  const QMap<QString, QString> before = snapshot(folder);
  const QString profileBefore = describe(profile);
  const QString errors = home.path() + QStringLiteral("/stderr.txt");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(native(errors).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) _exit(90);
    ::setenv("ZARN_LOG_DIR", native(folder).constData(), 1);
    ::setenv("ZARN_LOG_STDERR", "WARN", 1);
    LibraryText listing;
    int code = -1;
    const int status = ZARNAUTH::list_accounts(listing.out(), &code);
    _exit(status == 0 && code == 0 ? 0 : 91);
  }
  int status = -1;
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(20), &status))
      << "the call did not end within 20 s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Only the user's own log of the day may have changed, by growing.
  const QMap<QString, QString> after = snapshot(folder);
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (GetParam().fileLog && it.key() == todaysName()) continue;
    EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
  }
  EXPECT_EQ(describe(profile), profileBefore) << "written through a link";
  QFile stderrFile(errors);
  ASSERT_TRUE(stderrFile.open(QIODevice::ReadOnly));
  const QString said = QString::fromUtf8(stderrFile.readAll());
  const QString log = folder + QLatin1Char('/') + todaysName();
  if (GetParam().fileLog) {
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    if (GetParam().startsFull) {
      EXPECT_GT(file.size(), 10000000) << "the log was emptied";
    }
    file.seek(std::max<qint64>(0, file.size() - 4096));
    EXPECT_TRUE(file.read(4096).contains("Library execution finished successfully"));
    EXPECT_FALSE(said.contains(QStringLiteral("No log file"))) << said.toStdString();
  } else {
    EXPECT_EQ(said.count(QStringLiteral("No log file for this call")), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\"%1\" is not used").arg(log))) << said.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HostileLogFolder,
    ::testing::Values(
        HostileFolder{"FifoUnderTodaysName",
                      [](const QString& folder, const QString&) {
                        ASSERT_EQ(::mkfifo(native(folder + '/' + todaysName()).constData(), 0666),
                                  0);
                        ASSERT_EQ(::lchown(native(folder + '/' + todaysName()).constData(),
                                           kOtherUser, kOtherUser),
                                  0);
                      },
                      false, false},
        HostileFolder{"AnotherUsersFileUnderTodaysName",
                      [](const QString& folder, const QString&) {
                        makeFile(folder + '/' + todaysName(), "their lines\n", 0666, kOtherUser);
                      },
                      false, false},
        HostileFolder{"LinkUnderTodaysName",
                      [](const QString& folder, const QString& home) {
                        ASSERT_EQ(::symlink(native(home + "/.profile").constData(),
                                            native(folder + '/' + todaysName()).constData()),
                                  0);
                      },
                      false, false},
        // The folder's rotation lock is a link: it is not followed, and
        // the call logs all the same.
        HostileFolder{"LinkAsTheRotationLock",
                      [](const QString& folder, const QString& home) {
                        ASSERT_EQ(::symlink(native(home + "/.profile").constData(),
                                            native(folder + "/.zarnlib-rotation.lock").constData()),
                                  0);
                      },
                      true, false},
        // The user's own log is full, and the first rotated name is another
        // user's file: it can neither be moved away nor replaced, so the log
        // grows on rather than being emptied.
        HostileFolder{"AnotherUsersFileUnderTheRotatedName",
                      [](const QString& folder, const QString&) {
                        const QString own = folder + '/' + todaysName();
                        makeFile(own, "", 0600, ::geteuid());
                        ASSERT_EQ(::truncate(native(own).constData(), 10000000), 0);
                        makeFile(folder + '/' + todaysName(1), "their lines\n", 0644, kOtherUser);
                      },
                      true, true}),
    [](const ::testing::TestParamInfo<HostileFolder>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace zarn::test
