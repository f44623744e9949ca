// What a host keeps through its calls: its locale (a non-C one, as a German
// C program has it), its current directory, its signal handlers and mask,
// its environment; and a host with another effective user is served.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>

#include "deadline.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// The host program runs in a process of its own: it must not have used Qt
// before its first call, as a C program has not.
TEST(HostStateTest, LocaleDirectorySignalsAndEnvironmentAreTheHostsAfterCalls) {
  HostHome home;
  DevServer server;
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  QProcess host;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LOCPATH"), QStringLiteral(ZARN_TEST_LOCPATH));
  // The environment's locale is not the host's own: a library that set the
  // environment's would show.
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
  host.setProcessEnvironment(environment);
  host.setWorkingDirectory(home.path());
  host.start(QStringLiteral(ZARN_PLAIN_HOST), {server.configPath(), QLatin1String(kSha256.guid)});
  ASSERT_TRUE(host.waitForFinished(120000));
  const QByteArray errors = host.readAllStandardError();
  if (host.exitCode() == 77) GTEST_SKIP() << "no de_DE.UTF-8 locale in " << ZARN_TEST_LOCPATH;
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0) << errors.toStdString();
}

// A host whose effective user differs from its real one (here: root that
// has taken on another user's identity) is served like any other; Qt would
// have ended it in its application object's constructor.
TEST(HostStateTest, AHostWithAnotherEffectiveUserIsServedNotAborted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take on another user";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  DevServer server;
  // Copies of what the call reads, where the other user can read them.
  QTemporaryDir shared;
  ASSERT_TRUE(shared.isValid());
  ASSERT_EQ(chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
  const QString ca = shared.filePath(QStringLiteral("ca.pem"));
  const QString definition = shared.filePath(QStringLiteral("web-api.json"));
  ASSERT_TRUE(QFile::copy(server.caPath(), ca));
  ASSERT_TRUE(QFile::copy(server.webApiDefPath(), definition));
  const QString written = server.writeConfig(
      {{QStringLiteral("SERVER_CERT"), ca}, {QStringLiteral("WEB_API_DEF"), definition}});
  const QString config = shared.filePath(QStringLiteral("client.ini"));
  ASSERT_TRUE(QFile::copy(written, config));
  for (const QString& file : {ca, definition, config})
    ASSERT_TRUE(QFile::setPermissions(
        file, QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup));
  const QString home = shared.filePath(QStringLiteral("home"));
  ASSERT_TRUE(QDir().mkpath(home));
  ASSERT_EQ(chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid), 0);
  const QByteArray homeValue = QFile::encodeName(home);
  const QByteArray logDir = QFile::encodeName(home + QStringLiteral("/logs"));
  const QByteArray configPath = QFile::encodeName(config);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HOME", homeValue.constData(), 1);
    setenv("ZARN_LOG_DIR", logDir.constData(), 1);
    setenv("ZARN_CREDENTIAL_STORE", "file", 1);
    if (setegid(nobody->pw_gid) != 0 || seteuid(nobody->pw_uid) != 0) _exit(90);
    if (getuid() == geteuid()) _exit(91);
    int code = -1;
    if (ZARNAUTH::add_account(kBuilder, &code) != 0 ||
        ZARNAUTH::set_default_account(kBuilder, &code) != 0 ||
        ZARNAUTH::authenticate(kBuilder, kBuilderPassword, configPath.constData(), &code) != 0)
      _exit(92);
    char* identity = nullptr;
    const int status = ZARN::get_identity(configPath.constData(), &identity, &code);
    const bool named = identity != nullptr && std::strstr(identity, "\"builder\"") != nullptr;
    delete[] identity;
    _exit(status == 0 && code == 0 && named ? 0 : 93);
  }
  int status = -1;
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(60), &status))
      << "the host taking on another user did not end within 60 s";
  ASSERT_TRUE(WIFEXITED(status)) << "the host ended with status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const QString text = libraryLogIn(QFile::decodeName(logDir));
  EXPECT_TRUE(text.contains(QStringLiteral("Started method: \"ZARN::get_identity()\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("Library execution finished successfully")));
}

}  // namespace
}  // namespace zarn::test
