// zarn_last_error() as a host reads it after calls of either interface: the
// cause of the thread's last failed call in one line, "" after a success,
// kept per thread, and never a secret.
#include <gtest/gtest.h>

#include <QByteArray>
#include <future>
#include <string>
#include <thread>

#include "deadline.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "scoped_variable.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

constexpr char kUnknownGuid[] = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3dffff";

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

class LastError : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  int identity(const QByteArray& configPath) {
    LibraryText text;
    int code = -1;
    return zarn_get_identity(configPath.constData(), text.out(), &code);
  }

  // ZARN::sign_binary under a sign operation the server does not know.
  int signUnknownOperation() {
    const unsigned char data[] = {1, 2, 3};
    const unsigned int length = sizeof data;
    LibraryText result;
    int code = -1;
    return ZARN::sign_binary(config.constData(), kUnknownGuid, "", "", data, &length, result.out(),
                             "f.bin", &length, &code);
  }

  // A configuration naming the signing server with plain http.
  QByteArray plainHttpConfig() {
    return server
        .writeConfig(
            {{QStringLiteral("SIGNING_SERVER_URL"),
              server.signingUrl().replace(QStringLiteral("https:"), QStringLiteral("http:"))}})
        .toUtf8();
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

// The C++ functions leave the cause as well; the server's words come with
// the first error line.
TEST_F(LastError, FailedCallTellsItsFirstErrorAndTheServersMessage) {
  EXPECT_EQ(1, signUnknownOperation());
  const std::string text = zarn_last_error();
  EXPECT_TRUE(contains(text, "Communication error:")) << text;
  EXPECT_TRUE(contains(text, "; server message: Unknown sign operation")) << text;
  EXPECT_FALSE(contains(text, "\n")) << text;
}

TEST_F(LastError, SuccessClearsIt) {
  EXPECT_EQ(1, signUnknownOperation());
  EXPECT_STRNE("", zarn_last_error());
  EXPECT_EQ(ZARN_STATUS_OK, identity(config));
  EXPECT_STREQ("", zarn_last_error());
}

TEST_F(LastError, NamesTheCauseThatOnlyTheLogKnew) {
  const QByteArray plainHttp = plainHttpConfig();
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(plainHttp));
  EXPECT_TRUE(contains(zarn_last_error(), "does not use https.")) << zarn_last_error();
}

// The kind tells a caller what to do about a failure, also where two
// failures share one code (a refused request and an outage).
TEST_F(LastError, KindTellsWhatKindOfFailureItWas) {
  const ScopedVariable oneAttempt("ZARN_RETRY_ATTEMPTS", "1");
  EXPECT_EQ(ZARN_STATUS_OK, identity(config));
  EXPECT_EQ(ZARN_ERROR_NONE, zarn_last_error_kind());

  EXPECT_EQ(1, signUnknownOperation());
  EXPECT_EQ(ZARN_ERROR_REFUSED, zarn_last_error_kind()) << zarn_last_error();

  server.addFault({{"kind", "status"}, {"status", 503}, {"listener", "signing"}});
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(config));
  EXPECT_EQ(ZARN_ERROR_TRANSIENT, zarn_last_error_kind()) << zarn_last_error();

  const QByteArray plainHttp = plainHttpConfig();
  EXPECT_EQ(ZARN_STATUS_FAILED, identity(plainHttp));
  EXPECT_EQ(ZARN_ERROR_LOCAL, zarn_last_error_kind()) << zarn_last_error();

  int code = -1;
  EXPECT_EQ(ZARN_STATUS_AUTHENTICATION_NEEDED,
            zarn_authenticate(kBuilder, "wrong-password", config.constData(), &code));
  EXPECT_EQ(ZARN_ERROR_AUTHENTICATION, zarn_last_error_kind()) << zarn_last_error();
}

// A host that turned the log off still learns why.
TEST_F(LastError, IsKeptWithTheLogOff) {
  const ScopedVariable off("ZARN_LOG_LEVEL", "OFF");
  EXPECT_EQ(1, signUnknownOperation());
  EXPECT_TRUE(contains(zarn_last_error(), "Unknown sign operation")) << zarn_last_error();
}

TEST_F(LastError, NeverShowsThePassword) {
  const char password[] = "wrong-password-4711";
  int code = -1;
  EXPECT_EQ(ZARN_STATUS_AUTHENTICATION_NEEDED,
            zarn_authenticate(kBuilder, password, config.constData(), &code));
  const std::string text = zarn_last_error();
  EXPECT_FALSE(text.empty());
  EXPECT_FALSE(contains(text, password)) << text;
  EXPECT_FALSE(contains(text, QByteArray(QByteArray(kBuilder) + ':' + password).toBase64()))
      << text;
}

// Each thread reads its own last call: another thread's success does not
// clear it, nor does its failure show here.
TEST_F(LastError, BelongsToTheCallingThread) {
  const Deadline deadline(std::chrono::seconds(60), "the calls of the two threads");
  std::promise<void> failed;
  std::promise<void> othersDone;
  std::string seenAfterwards;
  int kindAfterwards = ZARN_ERROR_NONE;
  std::thread other([&] {
    signUnknownOperation();
    failed.set_value();
    othersDone.get_future().wait();
    seenAfterwards = zarn_last_error();
    kindAfterwards = zarn_last_error_kind();
  });
  failed.get_future().wait();
  EXPECT_STREQ("", zarn_last_error());
  EXPECT_EQ(ZARN_STATUS_OK, identity(config));
  othersDone.set_value();
  other.join();
  EXPECT_TRUE(contains(seenAfterwards, "Unknown sign operation")) << seenAfterwards;
  EXPECT_EQ(ZARN_ERROR_REFUSED, kindAfterwards);
  EXPECT_STREQ("", zarn_last_error());
  EXPECT_EQ(ZARN_ERROR_NONE, zarn_last_error_kind());
}

}  // namespace
}  // namespace zarn::test
