// The transport as a host sees it: connections kept between calls, the TLS
// suites offered on the wire, and proxies from the environment.
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <atomic>
#include <thread>

#include "connect_proxy.h"
#include "deadline.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "plain_listener.h"
#include "scoped_variable.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

class TransportTest : public ::testing::Test {
 protected:
  explicit TransportTest(DevServer::Options options = {}) : server(std::move(options)) {}

  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    server.clearRequests();
  }

  int identity(const QByteArray& configPath, QString* name = nullptr) {
    LibraryText text;
    int code = -1;
    const int status = ZARN::get_identity(configPath.constData(), text.out(), &code);
    if (name != nullptr)
      *name = QJsonDocument::fromJson(text.take()).object().value("name").toString();
    return status == 0 ? code : -1;
  }

  std::vector<RecordedRequest> onSigning() const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : server.requests())
      if (request.listener == QLatin1String("signing")) out.push_back(request);
    return out;
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

// The second call of a process, and the second request of a call, go out on
// the connection the first one opened: no new handshake.
TEST_F(TransportTest, LaterCallsAndRequestsReuseTheConnection) {
  const int handshakesBefore = server.tlsCounts(QStringLiteral("signing")).handshakes;
  QString name;
  ASSERT_EQ(0, identity(config, &name));
  EXPECT_EQ(name, QStringLiteral("builder"));
  ASSERT_EQ(0, identity(config));

  const QByteArray data("reused");
  const unsigned int length = static_cast<unsigned int>(data.size());
  LibraryText result;
  int code = -1;
  ASSERT_EQ(0, ZARN::sign_binary(config.constData(), kSha256.guid, "", "",
                                 reinterpret_cast<const unsigned char*>(data.constData()), &length,
                                 result.out(), "reused.bin", &length, &code));
  EXPECT_EQ(code, 2);

  const auto requests = onSigning();
  ASSERT_EQ(requests.size(), 4u);  // two identities, the sign operation, the sign request
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.connection, requests.front().connection) << request.path.toStdString();
  }
  EXPECT_EQ(server.tlsCounts(QStringLiteral("signing")).handshakes - handshakesBefore, 1);
}

// The suites of TLS 1.2 that OpenSSL offers, in the library's table order.
QStringList expectedTls12Suites() {
  static const char* const kAllowed[] = {
      "ECDHE-RSA-AES128-GCM-SHA256",   "ECDHE-RSA-AES256-GCM-SHA384",
      "ECDHE-ECDSA-AES128-GCM-SHA256", "ECDHE-ECDSA-AES256-GCM-SHA384",
      "ECDHE-ECDSA-AES128-SHA256",     "ECDHE-ECDSA-AES256-SHA384",
      "ECDHE-RSA-AES128-SHA256",       "ECDHE-RSA-AES256-SHA384",
      "DHE-DSS-AES256-GCM-SHA384",     "DHE-RSA-AES256-GCM-SHA384",
      "DHE-RSA-AES256-SHA256",         "DHE-DSS-AES128-GCM-SHA256",
      "DHE-RSA-AES128-GCM-SHA256",     "DHE-RSA-AES128-SHA256",
      "DHE-DSS-AES128-SHA256",         "DHE-DSS-AES256-SHA256",
      "ECDH-RSA-AES256-GCM-SHA384",    "ECDH-RSA-AES256-SHA384",
      "ECDH-ECDSA-AES256-GCM-SHA384",  "ECDH-ECDSA-AES256-SHA384",
      "ECDH-RSA-AES128-GCM-SHA256",    "ECDH-ECDSA-AES128-GCM-SHA256",
      "ECDH-RSA-AES128-SHA256",        "ECDH-ECDSA-AES128-SHA256"};
  QStringList known;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_cipher_list(context, "ALL:COMPLEMENTOFALL");
  const STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
  for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
    known << QString::fromLatin1(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i)));
  SSL_CTX_free(context);
  QStringList expected;
  for (const char* name : kAllowed)
    if (known.contains(QLatin1String(name))) expected << QLatin1String(name);
  return expected;
}

TEST_F(TransportTest, OnlyTheNamedSuitesAreOfferedAndTlsThirteenIsUsed) {
  ASSERT_EQ(0, identity(config));
  const auto requests = onSigning();
  ASSERT_EQ(requests.size(), 1u);
  QStringList offered = requests.front().offeredCiphers;
  offered.removeAll(QStringLiteral("TLS_EMPTY_RENEGOTIATION_INFO_SCSV"));
  const QStringList tls13{QStringLiteral("TLS_AES_256_GCM_SHA384"),
                          QStringLiteral("TLS_CHACHA20_POLY1305_SHA256"),
                          QStringLiteral("TLS_AES_128_GCM_SHA256")};
  EXPECT_EQ(offered, tls13 + expectedTls12Suites()) << offered.join(',').toStdString();
  EXPECT_EQ(requests.front().tlsVersion, QStringLiteral("TLSv1.3"));
  EXPECT_TRUE(tls13.contains(requests.front().tlsCipher))
      << requests.front().tlsCipher.toStdString();
}

// A call that a slow server keeps waiting has its lines so far in the file
// while it waits; a quick reply's lines come with the call's next ones.
TEST_F(TransportTest, TheLinesOfACallKeptWaitingAreInTheFileMeanwhile) {
  // A line of the call's preparation, after any warning that it writes at once.
  const ScopedVariable level{"ZARN_LOG_LEVEL", "DEBUG"};
  const QString heldBack = QStringLiteral("Root access check finished");
  const LogWatch log;
  server.addFault({{"listener", "signing"}, {"method", "GET"}, {"kind", "delay"}, {"ms", 1500}});
  std::atomic<bool> done{false};
  int code = -1;
  std::thread call([&] {
    code = identity(config);
    done = true;
  });
  bool seenWhileWaiting = false;
  {
    const Deadline deadline(std::chrono::seconds(30), "the delayed identity call");
    while (!done && !seenWhileWaiting) {
      seenWhileWaiting = log.appended().contains(heldBack) && !done;
      std::this_thread::yield();
    }
    call.join();
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seenWhileWaiting) << log.appended().toStdString();
}

// Every request carries a password or a token: an http:// server URL gets
// nothing, not even a connection.
TEST_F(TransportTest, PlainHttpServerUrlsGetNoConnection) {
  const PlainListener plain;
  const QByteArray signing =
      server.writeConfig({{QStringLiteral("SIGNING_SERVER_URL"), plain.url() + "zarn/api/v2/"}})
          .toUtf8();
  const QByteArray auth =
      server.writeConfig({{QStringLiteral("AUTH_SERVER_URL"), plain.url() + "idp/"}}).toUtf8();
  const LogWatch log;
  // A library that did send would wait for an answer the listener never
  // gives: not for long.
  const ScopedVariable timeout("ZARN_REQUEST_TIMEOUT_MS", "1000");
  {
    const Deadline deadline(std::chrono::seconds(15), "the refusal of plain http server URLs");
    LibraryText text;
    int code = -1;
    EXPECT_EQ(1, ZARN::get_identity(signing.constData(), text.out(), &code));
    EXPECT_EQ(0x00030000u, codeBits(code));
    EXPECT_EQ(1, ZARNAUTH::authenticate(kBuilder, kBuilderPassword, auth.constData(), &code));
    EXPECT_EQ(0x00030000u, codeBits(code));
  }
  EXPECT_EQ(plain.connections(), 0) << "sent in plain text: " << plain.received().toStdString();
  EXPECT_EQ(log.appended().count(QStringLiteral("does not use https.")), 2)
      << log.appended().toStdString();
  EXPECT_TRUE(onSigning().empty());
}

class ProxyTest : public TransportTest {
 protected:
  ProxyTest() : TransportTest(DevServer::Options{{QStringLiteral("--other-ca-listener")}}) {}

  void SetUp() override {
    TransportTest::SetUp();
    loginTargets_ = proxy.targets().size();
  }

  // The targets since the log-in, which went through the proxy too.
  QString newTargets() const { return proxy.targets().mid(loginTargets_).join(QLatin1Char(' ')); }

  QString hostPort(const QString& url) const {
    const QUrl parsed(url);
    return parsed.host() + QLatin1Char(':') + QString::number(parsed.port());
  }

  ConnectProxy proxy;
  ScopedVariable https_{"https_proxy", proxy.url().toLatin1()};
  ScopedVariable noProxy_{"no_proxy", ""};
  ScopedVariable noProxyUpper_{"NO_PROXY", ""};
  int loginTargets_ = 0;
};

TEST_F(ProxyTest, RequestsGoThroughTheProxyOfTheEnvironment) {
  QString name;
  ASSERT_EQ(0, identity(config, &name));
  EXPECT_EQ(name, QStringLiteral("builder"));
  EXPECT_GT(loginTargets_, 0);
  EXPECT_EQ(newTargets(), hostPort(server.signingUrl()));
  EXPECT_EQ(onSigning().size(), 1u);
}

// Behind a proxy only the configured CA is trusted, as without one.
TEST_F(ProxyTest, TheConfiguredCaStillDecidesBehindTheProxy) {
  const QByteArray otherCa = server
                                 .writeConfig({{QStringLiteral("SIGNING_SERVER_URL"),
                                                server.listenerUrl(QStringLiteral("other_ca"))}})
                                 .toUtf8();
  EXPECT_EQ(identity(otherCa), -1);
  EXPECT_EQ(newTargets(), hostPort(server.listenerUrl(QStringLiteral("other_ca"))));
}

TEST_F(ProxyTest, NoProxyNamesHostsReachedDirectly) {
  const ScopedVariable direct("no_proxy", "127.0.0.1");
  ASSERT_EQ(0, identity(config));
  EXPECT_EQ(newTargets(), QString());
  EXPECT_EQ(onSigning().size(), 1u);
}

}  // namespace
}  // namespace zarn::test
