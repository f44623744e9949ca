// The frame of every server call, as a host sees it: argument refusal before
// any request, the steps a call runs, the account it runs for, and what it
// leaves behind in the process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "scoped_current_dir.h"
#include "scoped_variable.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

class CallFrameTest : public ::testing::Test {
 protected:
  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

QString executableDir() {
  return QFileInfo(QStringLiteral("/proc/self/exe"))
      .canonicalFilePath()
      .section(QLatin1Char('/'), 0, -2);
}

bool hasLineWith(const QString& log, const QString& first, const QString& second) {
  for (const QString& line : log.split(QLatin1Char('\n'))) {
    if (line.contains(first) && line.contains(second)) return true;
  }
  return false;
}

TEST_F(CallFrameTest, NullConfigurationPathIsRefusedBeforeAnyRequestAndStillLogged) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();
  const LogWatch log;
  LibraryText identity;
  int code = -1;

  EXPECT_EQ(1, ZARN::get_identity(nullptr, identity.out(), &code));

  EXPECT_EQ(0x00010002u, codeBits(code));
  EXPECT_TRUE(identity.isNull());
  EXPECT_TRUE(server.requests().empty());
  const QString text = log.appended();
  EXPECT_TRUE(
      hasLineWith(text, QStringLiteral("Started method:"), QStringLiteral("ZARN::get_identity()")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Library execution finished with failures")))
      << text.toStdString();
}

TEST_F(CallFrameTest, NullCodePointerFailsWithoutRunningTheCall) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();
  LibraryText identity;

  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), nullptr));

  EXPECT_TRUE(identity.isNull());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CallFrameTest, IdentityCallSendsOnlyTheIdentityRequestWithTheStoredToken) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();

  QString authorization;
  for (int call = 0; call < 2; ++call) {
    LibraryText identity;
    int code = -1;
    ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));
    ASSERT_EQ(0, code);
    EXPECT_EQ(QStringLiteral("builder"),
              QJsonDocument::fromJson(identity.take()).object().value("name").toString());

    const auto requests = server.requests();
    ASSERT_EQ(1u, requests.size()) << "call " << call;
    const RecordedRequest& sent = requests.front();
    EXPECT_EQ(QStringLiteral("signing"), sent.listener);
    EXPECT_EQ(QStringLiteral("GET"), sent.method);
    EXPECT_EQ(server.signingPath(QStringLiteral("P2")), sent.path);
    EXPECT_TRUE(sent.query.isEmpty()) << sent.query.toStdString();
    EXPECT_EQ(QStringLiteral("ZARNlib v0.3.11"), sent.headers.value(QStringLiteral("user-agent")));
    const QString header = sent.headers.value(QStringLiteral("authorization"));
    EXPECT_TRUE(header.startsWith(QStringLiteral("Bearer ")) && header.size() > 7)
        << header.toStdString();
    // The token stored by the log-in serves every later call unchanged.
    if (call == 0) {
      authorization = header;
    } else {
      EXPECT_EQ(authorization, header);
    }
    server.clearRequests();
  }
}

TEST_F(CallFrameTest, ConfiguredAccountNameWinsOverTheDefaultAccount) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kAlice, &code));
  const QByteArray aliceConfig =
      server.writeConfig({{QStringLiteral("ACCOUNT_NAME"), QStringLiteral("alice")}}).toUtf8();
  ASSERT_EQ(0, ZARNAUTH::authenticate(kAlice, kAlicePassword, aliceConfig.constData(), &code));

  LibraryText asAlice;
  ASSERT_EQ(0, ZARN::get_identity(aliceConfig.constData(), asAlice.out(), &code));
  LibraryText asDefault;
  ASSERT_EQ(0, ZARN::get_identity(config.constData(), asDefault.out(), &code));

  EXPECT_EQ(QStringLiteral("alice"),
            QJsonDocument::fromJson(asAlice.take()).object().value("name").toString());
  EXPECT_EQ(QStringLiteral("builder"),
            QJsonDocument::fromJson(asDefault.take()).object().value("name").toString());
}

TEST_F(CallFrameTest, WithoutDefaultAccountOrAccountNameNothingIsSent) {
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kBuilder, &code));
  server.clearRequests();
  const LogWatch log;
  LibraryText identity;

  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(0x00020000u, codeBits(code));
  EXPECT_TRUE(identity.isNull());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(log.appended().contains(QStringLiteral("Could not pick default user account")));
}

TEST_F(CallFrameTest, HostApplicationObjectAndCurrentDirectoryAreKept) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const ScopedCurrentDir inHome(home.path());
  ASSERT_TRUE(inHome.entered());

  LibraryText identity;
  int code = -1;
  EXPECT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(0, code);
  EXPECT_EQ(&app, QCoreApplication::instance());
  EXPECT_EQ(QStringLiteral("host"), QCoreApplication::applicationName());
  EXPECT_EQ(QFileInfo(home.path()).canonicalFilePath(),
            QFileInfo(QDir::currentPath()).canonicalFilePath());
}

TEST_F(CallFrameTest, HostWithoutApplicationObjectHasNoneBeforeOrAfterEachCall) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  ASSERT_EQ(nullptr, QCoreApplication::instance());

  for (int call = 0; call < 2; ++call) {
    LibraryText identity;
    int code = -1;
    EXPECT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code)) << call;
    EXPECT_EQ(0, code) << call;
    EXPECT_FALSE(identity.take().isEmpty()) << call;
    EXPECT_EQ(nullptr, QCoreApplication::instance()) << call;
  }
}

// Relative paths are the executable directory's, whatever the current
// directory is: the configuration path and the files it names.
TEST_F(CallFrameTest, RelativePathsResolveAgainstTheExecutableDirectory) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QDir exe(executableDir());
  QMap<QString, QString> relativeFiles;
  relativeFiles.insert(QStringLiteral("SERVER_CERT"), exe.relativeFilePath(server.caPath()));
  relativeFiles.insert(QStringLiteral("WEB_API_DEF"), exe.relativeFilePath(server.webApiDefPath()));
  const QByteArray relativeConfig =
      exe.relativeFilePath(server.writeConfig(relativeFiles)).toUtf8();
  ASSERT_FALSE(relativeConfig.startsWith('/'));
  const ScopedCurrentDir inHome(home.path());
  ASSERT_TRUE(inHome.entered());

  LibraryText identity;
  int code = -1;
  EXPECT_EQ(0, ZARN::get_identity(relativeConfig.constData(), identity.out(), &code));
  EXPECT_EQ(0, code);
  EXPECT_FALSE(identity.take().isEmpty());

  const LogWatch log;
  EXPECT_EQ(1, ZARN::get_identity("no-such-folder/client.ini", identity.out(), &code));
  EXPECT_EQ(0x00010002u, codeBits(code));
  const QString tried =
      QLatin1Char('"') + executableDir() + QStringLiteral("/no-such-folder/client.ini\"");
  EXPECT_TRUE(hasLineWith(log.appended(), tried, QStringLiteral("doesn't exist")))
      << log.appended().toStdString();
  EXPECT_EQ(QFileInfo(home.path()).canonicalFilePath(),
            QFileInfo(QDir::currentPath()).canonicalFilePath());
}

// Where a host's calls log: the named folder, else the XDG state folder,
// else the one below the home directory; never the current directory.
TEST_F(CallFrameTest, LogsGoToTheLogFolderAndNeverToTheCurrentDirectory) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QString cwd = home.path() + QStringLiteral("/work");
  ASSERT_TRUE(QDir().mkpath(cwd));
  const ScopedCurrentDir inWork(cwd);
  ASSERT_TRUE(inWork.entered());

  struct Case {
    const char* logDir;     // null: unset
    const char* stateHome;  // below home; null: unset
    const char* expected;   // below home
  };
  const auto belowHome = [this](const char* path) {
    return path == nullptr ? QByteArray()
                           : (home.path() + QLatin1Char('/') + QLatin1String(path)).toLocal8Bit();
  };
  for (const Case& c : {Case{"named", nullptr, "named"}, Case{nullptr, "state", "state/zarn/logs"},
                        Case{nullptr, nullptr, ".local/state/zarn/logs"}}) {
    const QByteArray logDir = belowHome(c.logDir);
    const QByteArray stateHome = belowHome(c.stateHome);
    const ScopedVariable logVariable("ZARN_LOG_DIR", c.logDir ? logDir.constData() : nullptr);
    const ScopedVariable stateVariable("XDG_STATE_HOME",
                                       c.stateHome ? stateHome.constData() : nullptr);
    LibraryText identity;
    int code = -1;
    EXPECT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code)) << c.expected;
    const QString expected = home.path() + QLatin1Char('/') + c.expected;
    EXPECT_TRUE(libraryLogIn(expected).contains(QStringLiteral("ZARN::get_identity()")))
        << expected.toStdString();
    // The C interface names the very file, so that a host can point to it.
    const QFileInfo told(QFile::decodeName(zarn_last_log_file()));
    EXPECT_TRUE(told.isFile()) << told.filePath().toStdString();
    EXPECT_EQ(told.absolutePath(), QFileInfo(expected).absoluteFilePath());
    EXPECT_TRUE(QDir(cwd).isEmpty()) << c.expected;
  }
}

// A call without a log file (its folder cannot be made: a regular file
// stands in the way) still runs, and names no file afterwards.
TEST_F(CallFrameTest, NoLogFileIsNamedWhenTheFolderCannotBeMade) {
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QString blocker = home.path() + QStringLiteral("/not-a-folder");
  QFile file(blocker);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const ScopedVariable logVariable("ZARN_LOG_DIR",
                                   (blocker + QStringLiteral("/logs")).toLocal8Bit());
  LibraryText identity;
  int code = -1;
  EXPECT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_STREQ("", zarn_last_log_file());
}

}  // namespace
}  // namespace zarn::test
