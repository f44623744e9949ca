// Hostile servers and settings over real TLS, through the exported calls:
// each row is one thing a server or a system setting may try, and what the
// library must do about it. Every row runs in a process of its own (CTest
// runs each test alone), so that no connection of another row is reused.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <functional>

#include "deadline.h"
#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "scoped_variable.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// The largest reply the library takes.
constexpr qint64 kReplyCap = qint64{64} << 20;

struct Outcome {
  int status = -1;
  unsigned code = 0;
  QByteArray output;
};

class HostileTls;

// One row: what the server or the setting does, then the call and what must
// (and must not) have happened.
struct HostileCase {
  const char* name;
  QStringList serverArguments;
  std::function<void(HostileTls&)> run;
};

void PrintTo(const HostileCase& row, std::ostream* os) { *os << row.name; }

class HostileTls : public ::testing::TestWithParam<HostileCase> {
 public:
  HostileTls() : server(DevServer::Options{GetParam().serverArguments}) {}

  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    server.clearRequests();
  }

  Outcome identity(const QString& configPath) {
    const Deadline deadline(std::chrono::seconds(30), "an identity call to a hostile server");
    const QByteArray path = QFile::encodeName(configPath);
    LibraryText text;
    int code = -1;
    Outcome outcome;
    outcome.status = ZARN::get_identity(path.constData(), text.out(), &code);
    outcome.code = codeBits(code);
    outcome.output = text.take();
    return outcome;
  }

  std::vector<RecordedRequest> on(const QString& listener) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : server.requests())
      if (request.listener == listener) out.push_back(request);
    return out;
  }

  // The signing server's URL with another host and port.
  QString signingUrlAt(const QString& host, int port) const {
    QUrl url(server.signingUrl());
    url.setHost(host);
    url.setPort(port);
    return url.toString();
  }

  HostHome home;
  DevServer server;
};

// libcurl resolves every name below "localhost" to the loopback addresses
// itself; the certificate lists 127.0.0.1 and "localhost" only.
void nameMismatch(HostileTls& t) {
  const QUrl signing(t.server.signingUrl());
  const QString config = t.server.writeConfig(
      {{"SIGNING_SERVER_URL", t.signingUrlAt("zarn-unlisted.localhost", signing.port())}});
  const Outcome outcome = t.identity(config);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_COMMUNICATION_ERROR);
  EXPECT_TRUE(t.on("signing").empty()) << "a request went to a server of another name";

  // The name the certificate lists works the same way.
  const Outcome listed = t.identity(
      t.server.writeConfig({{"SIGNING_SERVER_URL", t.signingUrlAt("localhost", signing.port())}}));
  EXPECT_EQ(listed.status, 0) << "the server was not reached by a listed name";
}

// The intermediate CA that issued the server's certificate, alone in
// SERVER_CERT, is no trust anchor; the CA above it is.
void intermediateOnly(HostileTls& t) {
  const QString url = t.server.listenerUrl("intermediate");
  const QString intermediateOnly = t.server.writeConfig(
      {{"SIGNING_SERVER_URL", url}, {"SERVER_CERT", t.server.dir() + "/intermediate-ca.crt"}});
  const Outcome refused = t.identity(intermediateOnly);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.code, ZARN_CODE_COMMUNICATION_ERROR);
  EXPECT_TRUE(t.on("intermediate").empty()) << "the intermediate CA was taken as an anchor";

  const Outcome chained = t.identity(t.server.writeConfig({{"SIGNING_SERVER_URL", url}}));
  EXPECT_EQ(chained.status, 0) << "the chain through the intermediate CA to the CA failed";
  EXPECT_EQ(t.on("intermediate").size(), 1u);
}

// A redirect is an answer, not an errand: neither the request nor its
// bearer token goes to the place it names (here the authentication server,
// which records everything that reaches it).
void redirected(HostileTls& t, int status) {
  const QString elsewhere = t.server.authUrl() + "collect/identity";
  t.server.faultOn("GET", "P2",
                   {{"kind", "status"},
                    {"status", status},
                    {"body", QJsonObject{{"moved", elsewhere}}},
                    {"headers", QJsonObject{{"Location", elsewhere}}}});
  const Outcome outcome = t.identity(t.server.configPath());
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_COMMUNICATION_ERROR);
  EXPECT_EQ(t.on("signing").size(), 1u);
  for (const RecordedRequest& request : t.on("auth"))
    ADD_FAILURE() << "the redirect was followed: " << request.method.toStdString() << ' '
                  << request.path.toStdString() << " with authorization \""
                  << (request.headers.contains("authorization") ? "present" : "absent") << '"';
}

// One byte over the cap is refused, unread; the same reply smaller is fine.
void replyOverCap(HostileTls& t) {
  t.server.faultOn("GET", "P2", {{"kind", "pad_reply"}, {"bytes", 1 << 20}});
  const Outcome small = t.identity(t.server.configPath());
  ASSERT_EQ(small.status, 0) << "a padded identity reply of 1 MiB failed";

  const LogWatch log;
  t.server.faultOn("GET", "P2", {{"kind", "pad_reply"}, {"bytes", double(kReplyCap + 1)}});
  const Outcome large = t.identity(t.server.configPath());
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.code, ZARN_CODE_COMMUNICATION_ERROR);
  EXPECT_TRUE(large.output.isEmpty() || !large.output.contains("padding"));
  EXPECT_TRUE(log.appended().contains("Reply too large"))
      << log.appended().right(2000).toStdString();
}

// A system policy (OPENSSL_CONF) that enables TLS 1.3's CCM suites does not
// make the library offer them. The command runs in a process of its own, so
// that OpenSSL reads that configuration when it starts.
void ccmPolicy(HostileTls& t) {
  const QString conf = t.home.path() + "/openssl-ccm.cnf";
  QFile file(conf);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "openssl_conf = openssl_init\n"
      "[openssl_init]\n"
      "ssl_conf = ssl_sect\n"
      "[ssl_sect]\n"
      "system_default = system_default_sect\n"
      "[system_default_sect]\n"
      "Ciphersuites = TLS_AES_128_CCM_SHA256:TLS_AES_128_CCM_8_SHA256:TLS_AES_256_GCM_SHA384:"
      "TLS_AES_128_GCM_SHA256\n");
  file.close();
  QProcess zarn;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("OPENSSL_CONF", conf);
  environment.insert("ZARN_CONFIG", t.server.configPath());
  zarn.setProcessEnvironment(environment);
  zarn.start(QStringLiteral(ZARN_TEST_CLI), {"identity"});
  ASSERT_TRUE(zarn.waitForFinished(30000)) << "zarn identity did not end within 30 s";
  EXPECT_EQ(zarn.exitCode(), 0) << zarn.readAllStandardError().toStdString();
  const auto requests = t.on("signing");
  ASSERT_EQ(requests.size(), 1u);
  for (const QString& suite : requests.front().offeredCiphers)
    EXPECT_FALSE(suite.contains("CCM")) << "offered: " << suite.toStdString();
  EXPECT_TRUE(requests.front().offeredCiphers.contains("TLS_AES_256_GCM_SHA384"));
}

// A payload sign request answered 401 goes out again after the token is
// renewed, with the same body byte for byte (the body is streamed from the
// caller's buffer, in pieces).
void payloadResend(HostileTls& t) {
  int code = -1;
  const QByteArray config = t.server.configPath().toUtf8();
  ASSERT_EQ(0, ZARNAUTH::set_persisted_pw(kBuilder, kBuilderPassword, config.constData(), &code));
  t.server.clearRequests();
  t.server.faultOn("POST", "P1", {{"kind", "refuse_token"}});
  // A body cut short leaves the server waiting for the rest: not for long.
  const ScopedVariable timeout("ZARN_REQUEST_TIMEOUT_MS", "3000");
  QByteArray data(96 * 1024, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  const unsigned int length = static_cast<unsigned int>(data.size());
  LibraryText result;
  const Deadline deadline(std::chrono::seconds(30), "a payload sign request after a 401");
  const int status = ZARN::sign_binary(config.constData(), kPayload.guid, "", "",
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       &length, result.out(), "payload.bin", &length, &code);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(codeBits(code), 2u);
  std::vector<RecordedRequest> posts;
  for (const RecordedRequest& request : t.on("signing"))
    if (request.method == "POST") posts.push_back(request);
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_GT(posts[0].bodySize, data.size());
  EXPECT_EQ(posts[1].bodySize, posts[0].bodySize);
  EXPECT_TRUE(posts[1].body == posts[0].body) << "the second body differs from the first";
  EXPECT_NE(posts[1].headers.value("authorization"), posts[0].headers.value("authorization"));
}

// The key exchange names X25519 first; a server that takes none of the
// first groups still finds one it does.
void keyExchangeGroups(HostileTls& t) {
  ASSERT_EQ(t.identity(t.server.configPath()).status, 0);
  const QString config =
      t.server.writeConfig({{"SIGNING_SERVER_URL", t.server.listenerUrl("other_groups")}});
  const Outcome other = t.identity(config);
  EXPECT_EQ(other.status, 0) << "no group in common with a P-521/X448 server";
  const auto signing = t.on("signing");
  const auto others = t.on("other_groups");
  ASSERT_EQ(signing.size(), 1u);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(signing.front().tlsGroup, QStringLiteral("x25519"));
  EXPECT_TRUE(others.front().tlsGroup == "secp521r1" || others.front().tlsGroup == "x448")
      << others.front().tlsGroup.toStdString();
}

TEST_P(HostileTls, IsRefusedOrHandledSafely) { GetParam().run(*this); }

const HostileCase kCases[] = {
    {"NameNotInCertificate", {}, nameMismatch},
    {"IntermediateCaAlone", {"--intermediate-listener"}, intermediateOnly},
    {"Redirect302", {}, [](HostileTls& t) { redirected(t, 302); }},
    {"Redirect307", {}, [](HostileTls& t) { redirected(t, 307); }},
    {"ReplyOneByteOverTheCap", {}, replyOverCap},
    {"CcmSuitesEnabledBySystemPolicy", {}, ccmPolicy},
    {"PayloadResentAfter401", {}, payloadResend},
    {"KeyExchangeGroups", {"--other-groups-listener"}, keyExchangeGroups},
};

INSTANTIATE_TEST_SUITE_P(Rows, HostileTls, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
}  // namespace zarn::test
