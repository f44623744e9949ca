/*
 * Puts the account container under contention from helper processes and from threads, and checks
 * that no change is lost and no read fails. The process tests start helpers on a temporary home,
 * follow them by their output lines or their exit, and inspect the result from the test process.
 * The two lock tests hold the lock, learn through WaitSignal that a change is really waiting,
 * check that nothing has changed yet, and then release it.
 */
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "accounts/account_container.h"
#include "fake_platform.h"
#include "helper_process.h"
#include "platform/data_protection.h"
#include "platform/file_lock.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::finishHelper;
using test::nextLine;
using test::startHelper;

constexpr int kProcesses = 8;
constexpr std::chrono::seconds kWait(120);

std::vector<std::unique_ptr<QProcess>> startAll(const test::TemporaryHome& home,
                                                const std::vector<QStringList>& arguments) {
  std::vector<std::unique_ptr<QProcess>> processes;
  for (const QStringList& args : arguments) {
    processes.push_back(startHelper(home, args));
  }
  return processes;
}

void finishAll(const std::vector<std::unique_ptr<QProcess>>& processes) {
  for (const auto& process : processes) {
    finishHelper(*process);
  }
}

QSet<QString> namesIn(const AccountContainer& container) {
  QSet<QString> names;
  for (const QJsonValue& account : container.accountList().toArray()) {
    names.insert(account.toObject().value("username").toString());
  }
  return names;
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells, once, that a change of this process found the lock held and waits.
class WaitSignal {
 public:
  WaitSignal() {
    FileLock::setWaitObserverForTesting([this](const QString&) {
      // A promise takes one value and throws on a second, while the observer may be called again
      // or from several threads; exchange lets just the first call through.
      if (!fired_.exchange(true)) {
        promise_.set_value();
      }
    });
  }
  ~WaitSignal() { FileLock::setWaitObserverForTesting({}); }
  WaitSignal(const WaitSignal&) = delete;
  WaitSignal& operator=(const WaitSignal&) = delete;
  bool waitForWaiter() { return future_.wait_for(kWait) == std::future_status::ready; }

 private:
  std::atomic<bool> fired_{false};
  std::promise<void> promise_;
  // Declared after promise_, because members are initialised in declaration order and this one is
  // taken from it.
  std::future<void> future_ = promise_.get_future();
};

TEST(AccountConcurrency, ProcessesAddingAtOnceLoseNoAccount) {
  test::TemporaryHome home;  // fresh: the processes also race to create the key
  constexpr int kPerProcess = 20;
  std::vector<QStringList> arguments;
  for (int p = 0; p < kProcesses; ++p) {
    arguments.push_back({"add", QStringLiteral("p%1-").arg(p), QString::number(kPerProcess)});
  }
  finishAll(startAll(home, arguments));

  AccountContainer container;
  const QJsonArray accounts = container.accountList().toArray();
  const QSet<QString> names = namesIn(container);
  // 8 processes with 20 accounts each make 160. The array is counted, not the set, so an account
  // written twice fails too.
  EXPECT_EQ(accounts.size(), kProcesses * kPerProcess);
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kPerProcess; ++i) {
      EXPECT_TRUE(names.contains(QStringLiteral("p%1-%2").arg(p).arg(i)));
    }
  }
}

TEST(AccountConcurrency, ProcessesStartingAtOnceShareOneKey) {
  test::TemporaryHome home;
  std::vector<QStringList> arguments(kProcesses, QStringList{"protect", "same secret"});
  const auto processes = startAll(home, arguments);
  finishAll(processes);
  for (const auto& process : processes) {
    const QByteArray sealed = QByteArray::fromBase64(process->readAllStandardOutput());
    QByteArray plain;
    // This process opens what each helper sealed. Had two helpers each kept a key of their own,
    // one of the results could not be opened here.
    ASSERT_EQ(unprotectData(sealed, plain), Ok);
    EXPECT_EQ(plain, "same secret");
  }
}

// Readers take no lock: each must still see one whole container, the old or
// the new, while other processes replace it.
TEST(AccountConcurrency, ReadersBesideWritersNeverFail) {
  test::TemporaryHome home;
  {
    AccountContainer container;
    ASSERT_EQ(container.addAccount("seed"), Ok);
  }
  QTemporaryDir flags;
  const QString stop = flags.filePath("writers-done");
  constexpr int kReaders = 4;
  constexpr int kWriters = 3;
  const auto readers = startAll(home, std::vector<QStringList>(kReaders, {"read", stop}));
  // Writers start only once each reader has reported itself ready, so the reading is under way
  // before the first change.
  for (const auto& reader : readers) {
    ASSERT_EQ(nextLine(*reader), "ready") << reader->readAllStandardError().toStdString();
  }
  std::vector<QStringList> arguments;
  for (int w = 0; w < kWriters; ++w) {
    arguments.push_back({"churn", QStringLiteral("w%1-").arg(w), "40"});
  }
  finishAll(startAll(home, arguments));
  // The empty file appears after every writer has exited; its path was given to the readers as
  // their signal to stop.
  QFile(stop).open(QIODevice::WriteOnly);
  finishAll(readers);

  const QRegularExpression report("^reads (\\d+) failures (\\d+) versions (\\d+)$");
  for (const auto& reader : readers) {
    const QString line = QString::fromUtf8(nextLine(*reader));
    const QRegularExpressionMatch match = report.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_EQ(match.captured(2).toInt(), 0)
        << "failed reads of " << match.captured(1).toStdString();
    // Without this a reader that saw a single state throughout would pass with 0 failures and
    // prove nothing.
    EXPECT_GE(match.captured(3).toInt(), 2) << "the reader saw the writers' changes";
  }
  AccountContainer container;
  // Each writer's 40 names run from 0 to 39, and churn is expected to leave just the last.
  EXPECT_EQ(namesIn(container), (QSet<QString>{"seed", "w0-39", "w1-39", "w2-39"}));
}

// Another process holds the lock across the whole operation: the change
// waits for it and then works on what that process wrote, so none of its
// reads or writes ran outside the lock.
TEST(AccountConcurrency, SetDefaultWaitsForALockHeldByAnotherProcess) {
  test::TemporaryHome home;
  AccountContainer container;
  ASSERT_EQ(container.addAccount("a"), Ok);
  ASSERT_EQ(container.addAccount("b"), Ok);
  ASSERT_EQ(container.setDefaultAccount("a"), Ok);
  const auto holder = startHelper(home, {"hold"});
  ASSERT_EQ(nextLine(*holder), "locked") << holder->readAllStandardError().toStdString();

  const QByteArray before = fileBytes(container.filePath());
  test::LockWait longWait(static_cast<int>(std::chrono::milliseconds(kWait).count()));
  // Installed before the thread starts, or the wait could begin unseen. It is also declared before
  // result, whose destructor blocks until the thread ends, so the observer is still there when a
  // failed assertion leaves the test early.
  WaitSignal waiting;
  std::future<ReturnCode> result =
      std::async(std::launch::async, [&container] { return container.setDefaultAccount("b"); });
  ASSERT_TRUE(waiting.waitForWaiter()) << "set-default never waited for the lock";
  // A zero wait only polls; std::launch::async rules out the deferred status, so timeout means the
  // change is still blocked.
  EXPECT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(fileBytes(container.filePath()), before);

  // c is written while the lock is still held by the helper. A change that had read the list
  // before getting the lock would write it back without c.
  holder->write("add c\n");
  ASSERT_EQ(nextLine(*holder), "added");
  holder->write("release\n");
  ASSERT_EQ(nextLine(*holder), "released");
  EXPECT_EQ(result.get(), Ok);
  holder->closeWriteChannel();
  finishHelper(*holder);

  QStringList order;
  QStringList defaults;
  for (const QJsonValue& account : container.accountList().toArray()) {
    order << account.toObject().value("username").toString();
    if (account.toObject().value("default").toBool()) {
      defaults << order.back();
    }
  }
  EXPECT_EQ(order, (QStringList{"c", "a", "b"})) << "the record written under the lock is kept";
  EXPECT_EQ(defaults, QStringList{"b"});
}

TEST(AccountConcurrency, ThreadsOfOneProcessLoseNoAccount) {
  test::TemporaryHome home;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 15;
  std::vector<std::future<int>> failures;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied, since the loop changes it while the thread runs. Each thread counts its failed
    // adds and returns the number, and the checks stay on the main thread.
    failures.push_back(std::async(std::launch::async, [t] {
      int failed = 0;
      for (int i = 0; i < kPerThread; ++i) {
        AccountContainer container;
        failed += container.addAccount(QStringLiteral("t%1-%2").arg(t).arg(i)) != Ok ? 1 : 0;
      }
      return failed;
    }));
  }
  for (auto& failed : failures) {
    EXPECT_EQ(failed.get(), 0);
  }
  AccountContainer container;
  const QSet<QString> names = namesIn(container);
  EXPECT_EQ(names.size(), kThreads * kPerThread);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_TRUE(names.contains(QStringLiteral("t%1-%2").arg(t).arg(i)));
    }
  }
}

TEST(AccountConcurrency, ALockHeldByAnotherThreadMakesAChangeWait) {
  test::TemporaryHome home;
  AccountContainer container;
  // The test relies on the container locking this very path; with another one nothing would wait
  // and waitForWaiter() would run into its 120 seconds.
  FileLock held(container.filePath() + ".lock");
  ASSERT_EQ(held.lock(), 0);
  test::LockWait longWait(static_cast<int>(std::chrono::milliseconds(kWait).count()));
  WaitSignal waiting;
  std::future<ReturnCode> result = std::async(std::launch::async, [] {
    AccountContainer other;
    return other.addAccount("late");
  });
  ASSERT_TRUE(waiting.waitForWaiter());
  // Reading goes on while the lock is held, and it shows the list without the waiting change.
  EXPECT_FALSE(namesIn(container).contains("late"));
  held.unlock();
  EXPECT_EQ(result.get(), Ok);
  EXPECT_TRUE(namesIn(container).contains("late"));
}

}  // namespace
}  // namespace zarn
