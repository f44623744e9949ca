// Through a real HTTPS front: nginx terminates TLS with its own certificate,
// speaks HTTP/2 or HTTP/1.1 to the library, ends kept-alive connections
// after 7 requests or 1 s idle, and passes every request on to the stand-in.
// Many threads signing at once see no failure, every signature verifies,
// and each signature is one request on the stand-in.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "nginx_front.h"
#include "rsa_check.h"
#include "scoped_variable.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using namespace devdata;

constexpr int kSignatures = 500;
constexpr int kThreads = 8;

struct FrontCase {
  const char* name;
  bool http2;
  const char* protocol;  // as nginx logs it
};

void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.name; }

class NginxFrontTest : public ::testing::TestWithParam<FrontCase> {};

QByteArray base64Member(const QJsonObject& object, const char* member) {
  return QByteArray::fromBase64(object.value(QLatin1String(member)).toString().toLatin1());
}

// The library's result checked with OpenSSL alone: the signature verifies
// with the key the result names, over the data that was signed.
bool verifies(const QByteArray& resultText, const QByteArray& data) {
  const QJsonObject document = QJsonDocument::fromJson(resultText).object();
  const PkeyPtr key = keyFromPkcs1Der(
      base64Member(document.value(QLatin1String("public_key")).toObject(), "value"));
  const QJsonObject request = document.value(QLatin1String("sign_request")).toObject();
  return key && signatureVerifies(key.get(), RsaPadding::Pkcs1v15, "SHA256", data,
                                  base64Member(request, "signature"));
}

TEST_P(NginxFrontTest, ManyThreadsSignWithoutAFailure) {
  if (NginxFront::program().isEmpty()) GTEST_SKIP() << "nginx is not installed";
  const FrontCase& c = GetParam();
  const HostHome home;
  // The default retry settings, whatever the environment says.
  const ScopedVariable attempts("ZARN_RETRY_ATTEMPTS", nullptr);
  const ScopedVariable limit("ZARN_RETRY_TIME_LIMIT_MS", nullptr);
  DevServer server;
  NginxFront front(server);
  ASSERT_TRUE(front.isRunning()) << front.error().toStdString();
  const QByteArray config =
      server
          .writeConfig({{QStringLiteral("SIGNING_SERVER_URL"), front.signingUrl(c.http2)},
                        {QStringLiteral("AUTH_SERVER_URL"), front.authUrl(c.http2)},
                        {QStringLiteral("SERVER_CERT"), front.caPath()}})
          .toUtf8();
  ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, QString::fromUtf8(config)))
      << zarn_last_error() << "\n"
      << front.errorLog().toStdString();
  const int before = server.signRequestCount();
  server.clearRequests();

  std::atomic<int> failures{0};
  std::atomic<int> verified{0};
  std::string firstError;
  std::atomic_flag errorTaken = ATOMIC_FLAG_INIT;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < kSignatures; i += kThreads) {
        const QByteArray data = QByteArrayLiteral("release file ") + QByteArray::number(i);
        const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
        LibraryText result;
        int code = -1;
        const int status = zarn_sign_binary(config.constData(), kSha256.guid, "", "", bytes,
                                            static_cast<size_t>(data.size()), result.out(), "f.bin",
                                            static_cast<uint64_t>(data.size()), &code);
        if (status != ZARN_STATUS_OK) {
          ++failures;
          if (!errorTaken.test_and_set()) firstError = zarn_last_error();
          continue;
        }
        if (verifies(result.take(), data)) ++verified;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  front.stop();

  EXPECT_EQ(0, failures.load()) << firstError << "\n" << front.errorLog().toStdString();
  EXPECT_EQ(kSignatures, verified.load());
  EXPECT_EQ(kSignatures, server.signRequestCount() - before);
  int posts = 0;
  for (const RecordedRequest& request : server.requests())
    posts +=
        request.listener == QLatin1String("signing") && request.method == QLatin1String("POST");
  EXPECT_EQ(kSignatures, posts);
  const QStringList protocols = front.servedProtocols();
  EXPECT_GE(protocols.size(), 2 * kSignatures);
  EXPECT_EQ(protocols.size(), protocols.count(QLatin1String(c.protocol)));
}

INSTANTIATE_TEST_SUITE_P(Protocols, NginxFrontTest,
                         ::testing::Values(FrontCase{"Http2", true, "HTTP/2.0"},
                                           FrontCase{"Http11", false, "HTTP/1.1"}),
                         [](const ::testing::TestParamInfo<FrontCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace zarn::test
