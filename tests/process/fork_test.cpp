// A host may fork at any moment, also while its other threads are inside
// calls: the child can call at once, a child that makes no call ends at
// once, and a program exec()ed after calls inherits no descriptor of the
// library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "debug_log_level.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

enum class ChildDoes {
  Call,    // one call, then _exit()
  NoCall,  // exit() at once: the static objects of the library go
  // The same in a child made without the fork handlers (the raw system
  // call, as some spawn helpers do): the library finds out by itself.
  NoCallAfterRawFork,
};

struct ForkCase {
  const char* name;
  int threadsInCalls;  // host threads calling while the fork happens
  ChildDoes child;
  int rounds;
};

void PrintTo(const ForkCase& c, std::ostream* out) { *out << c.name; }

bool identityOk(const QByteArray& config) {
  LibraryText text;
  int code = -1;
  const int status = ZARN::get_identity(config.constData(), text.out(), &code);
  return status == 0 && code == 0 &&
         QJsonDocument::fromJson(text.take()).object().value("name").toString() ==
             QLatin1String(kBuilder);
}

class ForkTest : public ::testing::TestWithParam<ForkCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server_.configPath()));
    config_ = server_.configPath().toUtf8();
  }

  HostHome home_;
  // Many lines: the threads spend much of their calls writing them, under
  // the log file's lock.
  DebugLogLevel level_{"TRACE"};
  DevServer server_;
  QByteArray config_;
};

// Every round forks; the child must be done within the bound whatever the
// parent's threads held at that moment.
TEST_P(ForkTest, TheChildIsNeverStuck) {
  const ForkCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // This toolchain's AddressSanitizer takes no lock of its own allocator
  // around fork(), and its leak check at a child's exit stops threads the
  // child does not have: a forked child of a threaded process can hang in
  // the sanitizer before the library is reached. The rounds run in the
  // normal build.
  GTEST_SKIP() << "the sanitizer's runtime is not fork-safe in threaded processes";
#endif
  ASSERT_TRUE(identityOk(config_));
  std::atomic<bool> stop{false};
  std::atomic<int> failedCalls{0};
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < c.threadsInCalls; ++i) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        if (!identityOk(config_)) ++failedCalls;
        ++calls;
      }
    });
  }
  const Deadline deadline(std::chrono::seconds(120), "the fork rounds");
  int stuck = 0;
  int failed = 0;
  // As many rounds as fit the time on a slow (sanitizer) build, at least a
  // tenth of them.
  const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int rounds = 0;
  for (; rounds < c.rounds; ++rounds) {
    if (rounds >= c.rounds / 10 && std::chrono::steady_clock::now() > budget) break;
    // The fork lands while the threads are in calls, not between them.
    const int seen = calls.load();
    while (c.threadsInCalls > 0 && calls.load() == seen && failedCalls.load() == 0) {
      std::this_thread::yield();
    }
    const pid_t child =
        c.child == ChildDoes::NoCallAfterRawFork ? static_cast<pid_t>(syscall(SYS_fork)) : fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.child != ChildDoes::Call) {
        std::exit(0);
      }
      _exit(identityOk(config_) ? 0 : 1);
    }
    int status = -1;
    if (!waitForChild(child, std::chrono::seconds(10), &status)) {
      ++stuck;
      break;  // one is enough to know
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(stuck, 0) << "children that did not end within 10 s, of " << rounds;
  EXPECT_EQ(failed, 0) << "children whose call failed, of " << rounds;
  EXPECT_EQ(failedCalls.load(), 0) << "failed calls in the parent";
  EXPECT_TRUE(identityOk(config_)) << "the parent calls on after the forks";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ForkTest,
    ::testing::Values(ForkCase{"PlainFork", 0, ChildDoes::Call, 5},
                      ForkCase{"ForkWhileThreadsCall", 4, ChildDoes::Call, 200},
                      ForkCase{"ChildMakesNoCall", 0, ChildDoes::NoCall, 5},
                      ForkCase{"ChildOfARawForkMakesNoCall", 0, ChildDoes::NoCallAfterRawFork, 5},
                      ForkCase{"ChildMakesNoCallWhileThreadsCall", 4, ChildDoes::NoCall, 40}),
    [](const ::testing::TestParamInfo<ForkCase>& param) { return std::string(param.param.name); });

// The descriptors open in a process (`fdFolder` is its /proc/PID/fd) with
// what each one is ("socket:[1234]", a path); of this process's own, with
// `inheritableOnly`, those an exec()ed program would get.
QMap<int, QString> descriptors(const QString& fdFolder, bool inheritableOnly) {
  QMap<int, QString> open;
  for (const QString& name : QDir(fdFolder).entryList(QDir::System)) {
    bool number = false;
    const int fd = name.toInt(&number);
    if (!number) continue;
    if (inheritableOnly) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags < 0 || (flags & FD_CLOEXEC) != 0) continue;
    }
    char target[512];
    const ssize_t length =
        readlink(QFile::encodeName(fdFolder + QLatin1Char('/') + name).constData(), target,
                 sizeof target - 1);
    if (length < 0) continue;  // closed meanwhile
    open.insert(fd, QString::fromLocal8Bit(target, static_cast<int>(length)));
  }
  return open;
}

// After calls on several threads, and while the connections they opened are
// still kept, a program the host exec()s has only what the host had before
// its first call.
TEST(ExecTest, AnExecedProgramInheritsNothingOfTheLibrary) {
  HostHome home;
  DevServer server;
  const QMap<int, QString> before = descriptors(QStringLiteral("/proc/self/fd"), true);
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QByteArray config = server.configPath().toUtf8();
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int n = 0; n < 3; ++n) {
        if (!identityOk(config)) ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(failed.load(), 0);

  // The exec has happened when the close-on-exec pipe reads its end.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  // Everything open here now, inheritable or not: what the program opens
  // itself as it starts (its locale files) is none of it.
  const QMap<int, QString> open = descriptors(QStringLiteral("/proc/self/fd"), false);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  char byte = 0;
  const Deadline deadline(std::chrono::seconds(30), "the exec of the child");
  EXPECT_EQ(read(ready[0], &byte, 1), 0);
  close(ready[0]);
  const QMap<int, QString> inChild = descriptors(QStringLiteral("/proc/%1/fd").arg(child), false);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(inChild.isEmpty()) << "the child's descriptors could not be read";
  for (auto it = inChild.begin(); it != inChild.end(); ++it) {
    const bool inherited = open.value(it.key()) == it.value();
    EXPECT_TRUE(!inherited || before.contains(it.key()))
        << "the exec()ed program inherited descriptor " << it.key() << ": "
        << it.value().toStdString();
  }
}

// A host short of descriptors (a low `ulimit -n` and many threads calling at
// once): a call that cannot open a file or a socket says that the process
// has too many open files, and never blames the configuration for it.
TEST(DescriptorLimitTest, OutOfDescriptorsIsNoConfigurationFault) {
  HostHome home;
  DevServer server;
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
  const QByteArray config = server.configPath().toUtf8();
  const QString report = home.path() + QStringLiteral("/report.txt");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = ::open(QFile::encodeName(report).constData(), O_WRONLY | O_CREAT, 0600);
    const int open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System).size();
    const rlimit low{static_cast<rlim_t>(open + 4), static_cast<rlim_t>(open + 4)};
    if (out < 0 || setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(90);
    // A call short of a socket is transient and would be retried: once is
    // enough to see what it says.
    ::setenv("ZARN_RETRY_ATTEMPTS", "1", 1);
    // Plain POSIX threads: the sanitizers' checks of std::thread's own
    // objects fail when the process cannot open files.
    constexpr int kThreads = 24;
    struct Caller {
      const QByteArray* config;
      std::string failures;
    };
    std::vector<Caller> callers(kThreads, Caller{&config, {}});
    std::vector<pthread_t> threads(kThreads);
    const auto call = [](void* argument) -> void* {
      auto* caller = static_cast<Caller*>(argument);
      for (int n = 0; n < 3; ++n) {
        LibraryText text;
        int code = -1;
        if (ZARN::get_identity(caller->config->constData(), text.out(), &code) != 0) {
          char word[16];
          std::snprintf(word, sizeof word, "%08X ", static_cast<unsigned>(code));
          caller->failures += word + std::string(zarn_last_error()) + "\n";
        }
      }
      return nullptr;
    };
    for (int i = 0; i < kThreads; ++i) {
      if (pthread_create(&threads[i], nullptr, call, &callers[i]) != 0) _exit(92);
    }
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    for (const Caller& caller : callers) {
      const std::string& line = caller.failures;
      if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(91);
    }
    _exit(0);
  }
  int status = -1;
  ASSERT_TRUE(waitForChild(child, std::chrono::seconds(60), &status));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  QFile file(report);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList failures =
      QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  int named = 0;
  for (const QString& failure : failures) {
    EXPECT_FALSE(failure.startsWith(QLatin1String("00070001"))) << failure.toStdString();
    EXPECT_FALSE(failure.startsWith(QLatin1String("00030005"))) << failure.toStdString();
    if (failure.contains(QLatin1String("Too many open files"))) ++named;
  }
  EXPECT_GT(named, 0) << "no call ran short of descriptors:\n" << failures.join('\n').toStdString();
}

}  // namespace
}  // namespace zarn::test
