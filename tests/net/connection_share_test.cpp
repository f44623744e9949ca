// Connections outlive the call that opened them: later calls of the process
// go out on them without a handshake, until they have been idle for a while.
#include "net/connection_share.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <memory>

#include "config/configuration_set.h"
#include "core/io_argument_set.h"
#include "deadline.h"
#include "devserver.h"
#include "memory_account_store.h"
#include "net/communicator.h"
#include "net/server_api.h"
#include "scoped_variable.h"

namespace zarn {
namespace {

using test::DevServer;
namespace devdata = test::devdata;

// One call's server layer, made and dropped as the runner does it.
class Call {
 public:
  Call(const QString& configPath, test::MemoryAccountStore& accounts) {
    auto configuration = std::make_unique<ConfigurationSet>(configPath);
    EXPECT_EQ(configuration->loadValues(), Ok);
    const QString ca = configuration->text(ConfigKey::ServerCert);
    const QString definition = configuration->text(ConfigKey::WebApiDef);
    arguments_.setConfiguration(std::move(configuration));
    arguments_.setAccountName(QString::fromLatin1(devdata::kBuilder));
    EXPECT_EQ(communicator_.initialize(ca), Ok);
    api_.setArgumentSet(&arguments_);
    api_.setAccountStore(&accounts);
    api_.loadDefinition(definition);
    EXPECT_EQ(api_.setCommunicator(&communicator_), Ok);
  }
  ServerApi& api() { return api_; }

 private:
  IoArgumentSet arguments_;
  Communicator communicator_;
  ServerApi api_;
};

class ConnectionShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Call login(server_.configPath(), accounts_);
    QString password = QString::fromLatin1(devdata::kBuilderPassword);
    ASSERT_EQ(login.api().requestToken(QString::fromLatin1(devdata::kBuilder), password), Ok);
    ASSERT_EQ(accounts_.storeTokenData(QString::fromLatin1(devdata::kBuilder),
                                       login.api().lastResponse()),
              Ok);
  }
  void TearDown() override {
    ConnectionShare::setIdleTimeForTesting(std::chrono::milliseconds(-1));
  }

  ReturnCode identity() {
    Call call(server_.configPath(), accounts_);
    return call.api().queryIdentity();
  }

  // A request that gets no answer ends within seconds.
  test::ScopedVariable requestTimeout_{"ZARN_REQUEST_TIMEOUT_MS", "20000"};
  DevServer server_;
  test::MemoryAccountStore accounts_;
};

TEST_F(ConnectionShareTest, LaterCallsReuseTheConnection) {
  ASSERT_EQ(identity(), Ok);
  ASSERT_EQ(identity(), Ok);
  ASSERT_EQ(identity(), Ok);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);  // the token request, then three identities
  EXPECT_EQ(requests[1].listener, QStringLiteral("signing"));
  for (size_t i = 2; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].connection, requests[1].connection) << i;
    EXPECT_EQ(requests[i].handshakes, requests[1].handshakes) << i;
  }
  EXPECT_EQ(server_.tlsCounts(QStringLiteral("signing")).handshakes, 1);
}

TEST_F(ConnectionShareTest, IdleConnectionsAreClosed) {
  ASSERT_EQ(identity(), Ok);
  ConnectionShare::setIdleTimeForTesting(std::chrono::milliseconds(50));
  ASSERT_TRUE(ConnectionShare::waitUntilClosedForTesting(std::chrono::seconds(30)));
  ASSERT_EQ(identity(), Ok);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].connection, requests[1].connection);
  // The TLS sessions went with the connections: a full handshake again.
  EXPECT_FALSE(requests[2].tlsResumed);
  EXPECT_EQ(server_.tlsCounts(QStringLiteral("signing")).handshakes, 2);
}

// The sockets open in this process, by their kernel names.
QSet<QString> openSockets() {
  QSet<QString> sockets;
  for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System)) {
    const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/") + fd);
    if (target.contains(QLatin1String("socket:"))) sockets << target;
  }
  return sockets;
}

// When the idle close has run, nothing the calls opened is left: neither
// the connections nor the multi handles' wake-up sockets. A process of its
// own (one CTest test per case): no call ran in it before this one.
TEST(ConnectionShareIdleTest, IdleCloseLeavesNoSocketOpen) {
  test::ScopedVariable requestTimeout{"ZARN_REQUEST_TIMEOUT_MS", "20000"};
  DevServer server;
  const QSet<QString> before = openSockets();
  test::MemoryAccountStore accounts;
  {
    Call login(server.configPath(), accounts);
    QString password = QString::fromLatin1(devdata::kBuilderPassword);
    ASSERT_EQ(login.api().requestToken(QString::fromLatin1(devdata::kBuilder), password), Ok);
    ASSERT_EQ(
        accounts.storeTokenData(QString::fromLatin1(devdata::kBuilder), login.api().lastResponse()),
        Ok);
  }
  {
    Call call(server.configPath(), accounts);
    ASSERT_EQ(call.api().queryIdentity(), Ok);
  }
  EXPECT_GT((openSockets() - before).size(), 0) << "the calls left nothing to close";
  ConnectionShare::setIdleTimeForTesting(std::chrono::milliseconds(50));
  ASSERT_TRUE(ConnectionShare::waitUntilClosedForTesting(std::chrono::seconds(30)));
  ConnectionShare::setIdleTimeForTesting(std::chrono::milliseconds(-1));
  const QSet<QString> left = openSockets() - before;
  EXPECT_TRUE(left.isEmpty()) << left.size() << " sockets still open after the idle close";
}

// The child of a fork has its own connection; the parent's stays the
// parent's and is still good afterwards.
TEST_F(ConnectionShareTest, AForkedChildOpensItsOwnConnection) {
  ASSERT_EQ(identity(), Ok);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    _exit(identity() == Ok ? 0 : 1);
  }
  int status = -1;
  ASSERT_TRUE(test::waitForChild(child, std::chrono::seconds(60), &status))
      << "the forked child's call did not end within 60 s";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(identity(), Ok);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].connection, requests[1].connection);  // the child's
  EXPECT_EQ(requests[3].connection, requests[1].connection);  // the parent's again
}

}  // namespace
}  // namespace zarn
