// A host may call from any of its threads, also from several at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// Makes exported calls on threads other than the main one and checks that every call gets results
// of its own. The first test makes a single call on a second thread. The second gives each of
// eight threads a HostThread with its own configuration, releases them together and lets each one
// mix signing, identity and account calls. A worker writes only to its own HostThread and reports
// trouble as text; the main thread reads that after the joins and compares the counts with the
// account list and the log.
TEST(HostThreadTest, CallFromASecondThreadSucceeds) {
  HostHome home;
  DevServer server;
  const QByteArray config = server.configPath().toUtf8();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  server.clearRequests();

  int status = -1;
  int code = -1;
  QByteArray identity;
  // Starts as true, so the check below passes only if the thread got past its call and found no
  // application object.
  bool applicationLeft = true;
  // join() has no time limit of its own; the deadline covers a call that hangs.
  const Deadline deadline(std::chrono::seconds(60), "the call on the second thread");
  std::thread host([&] {
    LibraryText text;
    status = ZARN::get_identity(config.constData(), text.out(), &code);
    identity = text.take();
    applicationLeft = QCoreApplication::instance() != nullptr;
  });
  host.join();

  EXPECT_EQ(0, status);
  EXPECT_EQ(0, code);
  EXPECT_EQ(QStringLiteral("builder"),
            QJsonDocument::fromJson(identity).object().value("name").toString());
  EXPECT_FALSE(applicationLeft);
  // The login's requests were cleared, so this counts the identity call alone, over all listeners.
  EXPECT_EQ(1u, server.requests().size());
}

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 25;

// What one host thread does and what it found wrong; read after it ended.
struct HostThread {
  int index = 0;
  const char* user = nullptr;
  QByteArray config;
  bool debug = false;  // its configuration sets LOG_LEVEL=DEBUG
  std::vector<std::string> problems;
  QStringList added;
  int signatures = 0;
  int identities = 0;

  void problem(const std::string& what) { problems.push_back(what); }

  // Data and file name carry the thread's index and the call's number, so a result handed to the
  // wrong call shows: thread 3 in call 5 signs "thread 3 call 5" as t3-c5.bin.
  void sign(int call) {
    const QByteArray data = QStringLiteral("thread %1 call %2").arg(index).arg(call).toUtf8();
    const QByteArray fileName = QStringLiteral("t%1-c%2.bin").arg(index).arg(call).toUtf8();
    const unsigned int length = static_cast<unsigned int>(data.size());
    LibraryText result;
    int code = -1;
    const int status =
        ZARN::sign_binary(config.constData(), kSha256.guid, "", "",
                          reinterpret_cast<const unsigned char*>(data.data()), &length,
                          result.out(), fileName.constData(), &length, &code);
    // Output that is missing or no JSON gives an empty object here, whose empty strings fail the
    // comparison below instead of crashing.
    const QJsonObject request =
        QJsonDocument::fromJson(result.take()).object().value("sign_request").toObject();
    // A successful sign call ends with code 2 here, while the other calls must end with 0.
    if (status != 0 || code != 2) {
      problem("sign gave " + std::to_string(status) + "/" + std::to_string(code));
    } else if (request.value("file_name").toString().toUtf8() != fileName ||
               request.value("user").toString() != QLatin1String(user) ||
               request.value("signature").toString().isEmpty()) {
      problem("sign result of another call: " +
              QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
    }
    // Counts calls made, also failed ones, because the expected number of debug lines is worked
    // out from it.
    ++signatures;
  }

  void identity() {
    LibraryText text;
    int code = -1;
    const int status = ZARN::get_identity(config.constData(), text.out(), &code);
    const QString name = QJsonDocument::fromJson(text.take()).object().value("name").toString();
    if (status != 0 || code != 0 || name != QLatin1String(user)) {
      problem("identity gave " + std::to_string(status) + " for " + name.toStdString());
    }
    ++identities;
  }

  void addAccount(int call) {
    const QByteArray name = QStringLiteral("t%1-a%2").arg(index).arg(call).toUtf8();
    int code = -1;
    if (ZARNAUTH::add_account(name.constData(), &code) != 0 || code != 0) {
      problem("add_account " + name.toStdString() + " gave code " + std::to_string(code));
    }
    added << QString::fromUtf8(name);
  }

  void listAccounts() {
    LibraryText listing;
    int code = -1;
    if (ZARNAUTH::list_accounts(listing.out(), &code) != 0 || code != 0) {
      problem("list_accounts gave code " + std::to_string(code));
      return;
    }
    const QByteArray text = listing.take();
    // Checks only this thread's own names, since the other threads are adding theirs meanwhile.
    for (const QString& name : added) {
      if (!text.contains(name.toUtf8())) problem("own account missing: " + name.toStdString());
    }
  }

  void run() {
    for (int call = 0; call < kCallsPerThread; ++call) {
      // The index shifts the cycle, so neighbouring threads do different things at the same time:
      // thread 0 begins with sign, thread 1 with identity. In 25 calls the kind a thread begins
      // with comes seven times, the others six.
      switch ((call + index) % 4) {
        case 0:
          sign(call);
          break;
        case 1:
          identity();
          break;
        case 2:
          addAccount(call);
          break;
        default:
          listAccounts();
          break;
      }
    }
  }
};

// Eight host threads, each with its own account and log level, call the
// exports at once: every call succeeds with outputs of its own, the
// container holds every account added, and every call logs at its own
// level in whole lines.
TEST(HostThreadTest, EightThreadsOfMixedCallsAtOnce) {
  HostHome home;
  DevServer server;
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(kAlice, &code));
  const QByteArray aliceConfig =
      server.writeConfig({{QStringLiteral("ACCOUNT_NAME"), QStringLiteral("alice")}}).toUtf8();
  ASSERT_EQ(0, ZARNAUTH::authenticate(kAlice, kAlicePassword, aliceConfig.constData(), &code));

  // Sized once, before any thread starts: the threads hold references to the elements, which a
  // growing vector would invalidate.
  std::vector<HostThread> hosts(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    HostThread& host = hosts[static_cast<size_t>(t)];
    host.index = t;
    host.user = t % 2 == 0 ? kBuilder : kAlice;
    // Together with the user this gives all four pairs twice: 0 and 4 are builder with DEBUG, 1
    // and 5 alice with DEBUG, 2 and 6 builder without, 3 and 7 alice without.
    host.debug = t % 4 < 2;
    QMap<QString, QString> keys;
    keys.insert(QStringLiteral("ACCOUNT_NAME"), QLatin1String(host.user));
    if (host.debug) keys.insert(QStringLiteral("LOG_LEVEL"), QStringLiteral("DEBUG"));
    host.config = server.writeConfig(keys).toUtf8();
  }
  // Begins after the logins, so that their lines stay out of the counts below.
  const LogWatch log;

  const Deadline deadline(std::chrono::minutes(3), "the calls of all eight host threads");
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (HostThread& host : hosts) {
    threads.emplace_back([&host, &ready] {
      // Start together, so that the calls overlap.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      host.run();
    });
  }
  for (std::thread& thread : threads) thread.join();

  QStringList allAdded;
  int debugRequests = 0;
  for (const HostThread& host : hosts) {
    for (const std::string& problem : host.problems) ADD_FAILURE() << host.index << ": " << problem;
    allAdded << host.added;
    // A sign call is expected to log two request lines and an identity call one; account calls add
    // none. Threads 0 and 4 give 2 * 7 + 6 = 20 each, threads 1 and 5 give 2 * 6 + 7 = 19, in all
    // 78.
    if (host.debug) debugRequests += 2 * host.signatures + host.identities;
  }
  LibraryText listing;
  ASSERT_EQ(0, ZARNAUTH::list_accounts(listing.out(), &code));
  const QJsonArray accounts =
      QJsonDocument::fromJson(listing.take()).object().value("accounts").toArray();
  QSet<QString> names;
  for (const QJsonValue& account : accounts)
    names.insert(account.toObject().value("username").toString());
  // The two more are builder and alice. The threads add 50 names, so 52 are expected; a lost or
  // doubled one makes the sizes differ.
  EXPECT_EQ(names.size(), allAdded.size() + 2);
  for (const QString& name : allAdded) EXPECT_TRUE(names.contains(name)) << name.toStdString();

  const QStringList lines = log.appended().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Level names are padded to five characters, hence the space after INFO and WARN. A line torn by
  // another thread's output would leave a piece without this beginning.
  const QRegularExpression whole(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} (TRACE|DEBUG|INFO |WARN "
                     "|ERROR|FATAL) "));
  int started = 0;
  int requestLines = 0;
  for (const QString& line : lines) {
    EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    if (line.contains(QStringLiteral(" Started method: "))) ++started;
    if (line.contains(QStringLiteral(" DEBUG Request address "))) ++requestLines;
  }
  // 8 * 25 + 1 = 201; the listing is counted because it ran before the log was read.
  EXPECT_EQ(started, kThreads * kCallsPerThread + 1);  // and the listing above
  // Only the calls that asked for DEBUG wrote their debug lines.
  EXPECT_EQ(requestLines, debugRequests);
}

}  // namespace
}  // namespace zarn::test
