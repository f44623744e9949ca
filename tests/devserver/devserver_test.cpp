// The stand-in server, spoken to over HTTPS as the library would: URLs from
// the web API definition resolved against the base URLs of client.ini.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <thread>

#include "devserver.h"
#include "https_client.h"
#include "rsa_check.h"

namespace zarn::test {
namespace {

// Looks up words of the web API definition by kind and id. A file that cannot be opened or parsed
// leaves doc_ empty, and each lookup then yields an empty string instead of an error, so a failed
// load shows up only in a later check such as the one on P7 in the first test.
class WebApiWords {
 public:
  explicit WebApiWords(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) doc_ = QJsonDocument::fromJson(file.readAll()).object();
  }
  // Qt's JSON conversions fall back to an empty object or string, so an unknown kind or id is not
  // reported either.
  QString word(const char* kind, const char* id) const {
    return doc_.value(QLatin1String(kind)).toObject().value(QLatin1String(id)).toString();
  }
  QString p(const char* id) const { return word("q_path", id); }
  QString k(const char* id) const { return word("q_key", id); }
  QString v(const char* id) const { return word("q_val", id); }

 private:
  QJsonObject doc_;
};

// Builds a reference to be resolved against a base URL: path "a/b" with the item K=V becomes
// "./a/b?K=V", which a base path of "/x/" turns into "/x/a/b?K=V". The leading "./" also keeps a
// colon in the first segment from being read as the end of a scheme.
QString relative(const QString& path, const QList<QPair<QString, QString>>& items = {}) {
  QUrl url(QStringLiteral("./") + path);
  if (!items.isEmpty()) {
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
  }
  return url.toString();
}

// The mechanism is a QJsonValue so that a caller can send JSON null (a default QJsonValue) as well
// as a string; the server treats null and "" differently. The file name and the size of 3 are
// fixed and not derived from the hash.
QByteArray signBody(const QByteArray& hash, const char* hashType, const QJsonValue& mechanism) {
  const QJsonObject body{
      {QStringLiteral("input"),
       QJsonObject{{QStringLiteral("hash"), QString::fromLatin1(hash.toBase64())},
                   {QStringLiteral("hash_type"), QLatin1String(hashType)},
                   {QStringLiteral("mechanism_type"), mechanism}}},
      {QStringLiteral("meta"), QJsonObject{{QStringLiteral("file_name"), QStringLiteral("a.bin")},
                                           {QStringLiteral("data_size"), 3}}}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Verifies an RSA signature over a SHA-256 digest with the key given as
// Base64 modulus and exponent, the way the library receives it.
bool verifies(const QJsonObject& request, const QByteArray& sha256, bool pss) {
  const QByteArray n =
      QByteArray::fromBase64(request.value(QLatin1String("modulus")).toString().toLatin1());
  const QByteArray e =
      QByteArray::fromBase64(request.value(QLatin1String("exponent")).toString().toLatin1());
  const QByteArray sig =
      QByteArray::fromBase64(request.value(QLatin1String("signature")).toString().toLatin1());
  // A pending or failed request has no signature, and its missing members decode to empty arrays,
  // so it counts as not verified before a key is built.
  if (n.isEmpty() || e.isEmpty() || sig.isEmpty()) return false;
  const PkeyPtr key = keyFromNumbers(n, e);
  return digestSignatureVerifies(key.get(), pss ? RsaPadding::Pss : RsaPadding::Pkcs1v15, "SHA256",
                                 sha256, sig);
}

// Each test gets a new fixture and with it its own DevServer, so faults and recorded requests of
// one test do not reach the next.
class DevServerTest : public ::testing::Test {
 protected:
  // Must stay the first member: the initializers below read its URLs and paths, and members are
  // initialized in order of declaration. Destruction runs in reverse, so the server also outlives
  // the clients.
  DevServer server;
  WebApiWords api{server.webApiDefPath()};
  HttpsClient signing{server.signingUrl(), server.caPath()};
  HttpsClient auth{server.authUrl(), server.caPath()};

  // Joins the version from client.ini with the words P7 and P5 into the token path below the
  // authentication base URL. The result is empty if the request fails or the reply has no
  // access_token, so a caller that depends on the token should check it first.
  QString builderToken() const {
    return auth.token(relative(QSettings(server.configPath(), QSettings::IniFormat)
                                   .value(QStringLiteral("AUTH_API_VER"))
                                   .toString() +
                               QLatin1Char('/') + api.p("P7") + QLatin1Char('/') + api.p("P5")),
                      QLatin1String(devdata::kBuilder), QLatin1String(devdata::kBuilderPassword));
  }
  // The operation is chosen by its guid in the path, not by the body. HttpsClient::post takes the
  // whole Authorization value, hence the "Bearer " added here, while get adds it itself.
  HttpReply sign(const QString& token, const devdata::SignOp& op, const QByteArray& body) const {
    return signing.post(relative(api.p("P1") + QLatin1Char('/') + QLatin1String(op.guid),
                                 {{api.k("K1"), api.v("V1")}}),
                        body, QStringLiteral("application/json"),
                        QStringLiteral("Bearer ") + token);
  }
};

TEST_F(DevServerTest, StartsInAPreparedDirectoryWithAUsableClientConfiguration) {
  QSettings ini(server.configPath(), QSettings::IniFormat);
  EXPECT_EQ(ini.value(QStringLiteral("SIGNING_SERVER_URL")).toString(), server.signingUrl());
  // Without the final slash, resolving a "./" reference would replace the last path segment: "/a"
  // with "./b" gives "/b", while "/a/" gives "/a/b".
  EXPECT_TRUE(server.signingUrl().endsWith(QLatin1Char('/')));
  EXPECT_EQ(ini.value(QStringLiteral("AUTH_SERVER_URL")).toString(), server.authUrl());
  EXPECT_EQ(ini.value(QStringLiteral("SERVER_CERT")).toString(), server.caPath());
  EXPECT_EQ(ini.value(QStringLiteral("WEB_API_DEF")).toString(), server.webApiDefPath());
  // The added slash keeps a sibling whose name merely begins with the same characters from passing
  // as the server's directory.
  EXPECT_TRUE(server.caPath().startsWith(server.dir() + QLatin1Char('/')));
  EXPECT_FALSE(api.p("P7").isEmpty());

  // The documented defaults are the server's defaults.
  const QJsonObject data = server.data();
  QStringList operations;
  for (const QJsonValue& op : data.value(QLatin1String("sign_operations")).toArray())
    operations << op.toObject().value(QLatin1String("guid")).toString();
  // Only presence is checked, so operations added to the server's data do not break this test,
  // while removing or renaming one of these does.
  for (const devdata::SignOp& op :
       {devdata::kSha256, devdata::kSha384, devdata::kSha512, devdata::kPayload, devdata::kAsync,
        devdata::kRsa3072, devdata::kDeskAudit, devdata::kDeskViewOnly})
    EXPECT_TRUE(operations.contains(QLatin1String(op.guid))) << op.name;
  EXPECT_FALSE(builderToken().isEmpty());
}

TEST_F(DevServerTest, SignsAHashThatVerifiesAgainstTheServedKey) {
  const QString token = builderToken();
  ASSERT_FALSE(token.isEmpty());
  const QByteArray hash = QCryptographicHash::hash("release build", QCryptographicHash::Sha256);

  // A null mechanism selects PKCS#1 v1.5, which is why the signature is verified with pss set to
  // false.
  const HttpReply reply = sign(token, devdata::kSha256, signBody(hash, "SHA256", QJsonValue()));
  ASSERT_EQ(reply.status, 200) << reply.body.constData();
  const QJsonObject request = reply.json().value(QLatin1String("sign_request")).toObject();
  EXPECT_EQ(request.value(QLatin1String("status")).toString(), QStringLiteral("resolved"));
  EXPECT_TRUE(verifies(request, hash, false));
  // The counter-check: the same signature must fail for another digest, otherwise the check above
  // would prove nothing.
  EXPECT_FALSE(
      verifies(request, QCryptographicHash::hash("other", QCryptographicHash::Sha256), false));

  // The key in the reply is the one the public key search serves.
  const QJsonObject tag{{api.v("V5"), QString::number(devdata::kSha256.keyId)}};
  // The search takes its tag as compact JSON inside a query value, with the key id written as a
  // string rather than a number.
  const HttpReply key = signing.get(
      relative(api.p("P6"),
               {{api.k("K2"), QString::fromUtf8(QJsonDocument(tag).toJson(QJsonDocument::Compact))},
                {api.k("K1"), api.v("V8")},
                {api.k("K6"), QLatin1String(devdata::kFirmwareGuid)}}),
      token);
  ASSERT_EQ(key.status, 200);
  EXPECT_TRUE(key.json().value(QLatin1String("found")).toBool());
  // Compares the Base64 texts as sent, so both routes must also encode the modulus identically,
  // for instance with the same leading bytes.
  EXPECT_EQ(key.json().value(QLatin1String("modulus")), request.value(QLatin1String("modulus")));

  // Same operation and hash as above; only the mechanism changes, so the padding must follow the
  // request and not the operation.
  const HttpReply pss =
      sign(token, devdata::kSha256, signBody(hash, "SHA256", QStringLiteral("RSA_PKCS_PSS")));
  EXPECT_TRUE(verifies(pss.json().value(QLatin1String("sign_request")).toObject(), hash, true));

  // A name it does not know, a typo or a case variant, is refused rather than
  // signed with some scheme.
  for (const char* unknown : {"rsa_pkcs", "RSA_PKSC", "FOO", ""}) {
    // The empty string is among the refused names: only null stands for the default, and "" must
    // not fall back to it.
    const HttpReply refused =
        sign(token, devdata::kSha256, signBody(hash, "SHA256", QLatin1String(unknown)));
    EXPECT_EQ(refused.status, 400) << unknown;
    EXPECT_FALSE(refused.body.contains("signature")) << unknown;
  }
}

TEST_F(DevServerTest, AnAsynchronousRequestStaysPendingForTheConfiguredPolls) {
  const QString token = builderToken();
  const QByteArray hash = QCryptographicHash::hash("nightly", QCryptographicHash::Sha256);
  const HttpReply submitted = sign(token, devdata::kAsync, signBody(hash, "SHA256", QJsonValue()));
  const QJsonObject first = submitted.json().value(QLatin1String("sign_request")).toObject();
  // Fatal, because the polls below need the id of a request that is really pending.
  ASSERT_EQ(first.value(QLatin1String("status")).toString(), QStringLiteral("pending"));
  EXPECT_FALSE(first.contains(QLatin1String("signature")));
  const QString byId =
      relative(api.p("P4") + QLatin1Char('/') + first.value(QLatin1String("id")).toString());

  // Exactly kAsyncPendingPolls polls must answer pending, and the submission is not one of them.
  // With a value of 2, polls 1 and 2 are pending and the third is resolved. Resolving a poll too
  // early fails in this loop, a poll too late fails after it.
  for (int poll = 1; poll <= devdata::kAsyncPendingPolls; ++poll) {
    const QJsonObject state =
        signing.get(byId, token).json().value(QLatin1String("sign_request")).toObject();
    EXPECT_EQ(state.value(QLatin1String("status")).toString(), QStringLiteral("pending")) << poll;
  }
  const QJsonObject done =
      signing.get(byId, token).json().value(QLatin1String("sign_request")).toObject();
  EXPECT_EQ(done.value(QLatin1String("status")).toString(), QStringLiteral("resolved"));
  EXPECT_TRUE(verifies(done, hash, false));
}

TEST_F(DevServerTest, AOneShotFaultAnswersOnceAndIsRecorded) {
  // Fetched before clearRequests, so that the token request is not among the two requests counted
  // at the end.
  const QString token = builderToken();
  server.clearRequests();
  // The fault is bound to one listener and one path. The first GET of P2 uses it up, and the
  // second must get the real answer.
  server.addFault(
      {{QStringLiteral("kind"), QStringLiteral("status")},
       {QStringLiteral("listener"), QStringLiteral("signing")},
       {QStringLiteral("path"), server.signingPath(QStringLiteral("P2"))},
       {QStringLiteral("status"), 503},
       {QStringLiteral("body"), QJsonObject{{QStringLiteral("message"), QStringLiteral("down")}}}});

  const HttpReply faulted = signing.get(relative(api.p("P2")), token);
  EXPECT_EQ(faulted.status, 503);
  EXPECT_EQ(faulted.json().value(QLatin1String("message")).toString(), QStringLiteral("down"));
  const HttpReply normal = signing.get(relative(api.p("P2")), token);
  EXPECT_EQ(normal.status, 200);
  EXPECT_EQ(normal.json().value(QLatin1String("name")).toString(),
            QLatin1String(devdata::kBuilder));

  const std::vector<RecordedRequest> seen = server.requests();
  // Fatal because the lines below index both entries. The faulted request is recorded as well as
  // the normal one, in order of arrival.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].listener, QStringLiteral("signing"));
  EXPECT_EQ(seen[0].method, QStringLiteral("GET"));
  EXPECT_EQ(seen[0].path, server.signingPath(QStringLiteral("P2")));
  // The record is looked up by lower-case header name, although the client sends "Authorization".
  EXPECT_EQ(seen[1].headers.value(QStringLiteral("authorization")),
            QStringLiteral("Bearer ") + token);
}

TEST_F(DevServerTest, RefusesSigningRequestsWithoutAValidToken) {
  // With no bearer given, the client sends no Authorization header at all; the second request
  // below sends one with an unknown token. Both must end in 401.
  const HttpReply none = signing.get(relative(api.p("P2")));
  EXPECT_EQ(none.status, 401);
  EXPECT_FALSE(none.json().value(QLatin1String("message")).toString().isEmpty());
  EXPECT_EQ(signing.get(relative(api.p("P2")), QStringLiteral("made-up")).status, 401);

  // tokenPath() includes the path of the authentication base URL, which is cut off here because
  // the client resolves against that base again: "/auth/v1/token" under "/auth/" leaves
  // "v1/token".
  const HttpReply wrong = auth.post(
      relative(server.tokenPath().mid(QUrl(server.authUrl()).path().size())),
      "grant_type=client_credentials&scope=none",
      QStringLiteral("application/x-www-form-urlencoded"),
      QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("builder:wrong").toBase64()));
  EXPECT_EQ(wrong.status, 401);
  EXPECT_FALSE(wrong.json().value(QLatin1String("message")).toString().isEmpty());
  // The rejected password must not be echoed. The whole body is searched, so an error message that
  // uses the word "wrong" would fail here too.
  EXPECT_FALSE(wrong.body.contains("wrong"));
}

// Many clients may connect at once (threads, parallel processes): each
// listener's queue of connections not yet accepted holds far more than
// cpp-httplib's 5, beyond which a connect waits a second for a retransmit.
// The queue's length is what `ss` shows as Send-Q of a listening socket.
TEST_F(DevServerTest, EveryListenerQueuesManyConnections) {
  for (const QString& url : {server.signingUrl(), server.authUrl(), server.controlUrl()}) {
    const int port = QUrl(url).port();
    QProcess ss;
    // Lists listening TCP sockets, numeric and without a header line, filtered to this port, so
    // the first line of output is the listener itself.
    ss.start(QStringLiteral("ss"),
             {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(port)});
    // Skips the whole test, not just this listener, where the command cannot be started.
    if (!ss.waitForStarted(10000)) GTEST_SKIP() << "no ss command (iproute2) here";
    ASSERT_TRUE(ss.waitForFinished(10000));
    // simplified() collapses the column padding, so that the split gives one field per column:
    // "LISTEN 0 512 ..." has the state at 0, Recv-Q at 1 and Send-Q at 2.
    const QStringList fields =
        QString::fromUtf8(ss.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    // Empty output still splits into one empty field, so this must be fatal or at(2) below would
    // be out of range.
    ASSERT_GE(fields.size(), 3) << "ss shows no listener on port " << port;
    EXPECT_GE(fields.at(2).toInt(), 512)
        << url.toStdString() << ": " << fields.join(' ').toStdString();
  }
}

TEST(DevServerStop, AHeldRequestDoesNotKeepTheServerFromStopping) {
  // Declared outside the inner scope because the reply arrives only when the server stops, which
  // happens at the end of that scope.
  HttpReply held;
  std::thread client;
  {
    DevServer server;
    const QString token =
        HttpsClient(server.authUrl(), server.caPath())
            .token(server.tokenPath().mid(QUrl(server.authUrl()).path().size()),
                   QLatin1String(devdata::kBuilder), QLatin1String(devdata::kBuilderPassword));
    // Without a path the fault applies to the signing listener as a whole. The token comes from
    // the other listener and is already in hand.
    server.addFault({{QStringLiteral("kind"), QStringLiteral("hang")},
                     {QStringLiteral("listener"), QStringLiteral("signing")}});
    // Empties the record so that the wait below can take any entry as the held request.
    server.clearRequests();
    const HttpsClient signing(server.signingUrl(), server.caPath());
    // The call blocks until the server answers, so it needs its own thread while this one goes on
    // to stop the server.
    client = std::thread([&] { held = signing.get(QStringLiteral("./"), token); });
    // The record shows the request once the server holds it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().empty() && !::testing::Test::HasFailure()) {
      if (std::chrono::steady_clock::now() > until) {
        // Records the failure and breaks out instead of using a fatal check: returning from here
        // would destroy a joinable std::thread, which terminates the process.
        ADD_FAILURE() << "the server did not record the held request within 30 s";
        break;
      }
    }
    // Leaving the scope stops the server; the fixture fails the test unless it exits with 0.
  }
  // The join must come before held is read, since the other thread writes it. A status of 503
  // rather than 0 shows that the held request was answered and not just cut off.
  client.join();
  EXPECT_EQ(held.status, 503);
}

TEST(DevServerTls, ExtraListenersRefuseWhatTheClientMustNotAccept) {
  DevServer server({{QStringLiteral("--other-ca-listener"), QStringLiteral("--bad-cipher-listener"),
                     QStringLiteral("--tls13-only-listener")}});
  // Setting a suite also caps the client at TLS 1.2, so the first check proves that this very
  // client setup works against the normal listener.
  const QByteArray clientSuite = "ECDHE-RSA-AES128-GCM-SHA256";
  // 401 proves the handshake succeeded and the signing routes answered.
  EXPECT_EQ(HttpsClient(server.signingUrl(), server.caPath(), clientSuite)
                .get(QStringLiteral("./"))
                .status,
            401);
  // Status 0 means that no HTTP reply came back at all. No suites are set here, so the client's
  // TLS limits play no part in the refusal.
  EXPECT_EQ(HttpsClient(server.listenerUrl(QStringLiteral("other_ca")), server.caPath())
                .get(QStringLiteral("./"))
                .status,
            0);
  EXPECT_EQ(
      HttpsClient(server.listenerUrl(QStringLiteral("bad_cipher")), server.caPath(), clientSuite)
          .get(QStringLiteral("./"))
          .status,
      0);
  // The client is capped at TLS 1.2 and so shares no protocol version with this listener.
  EXPECT_EQ(
      HttpsClient(server.listenerUrl(QStringLiteral("tls13_only")), server.caPath(), clientSuite)
          .get(QStringLiteral("./"))
          .status,
      0);
  // The same listener without the cap answers 401, so the refusal above comes from the version
  // limit and not from a listener that is down.
  EXPECT_EQ(HttpsClient(server.listenerUrl(QStringLiteral("tls13_only")), server.caPath())
                .get(QStringLiteral("./"))
                .status,
            401);
}

// A client that keeps its connection: every request after the first rides
// on it, well past cpp-httplib's default of five per connection.
TEST_F(DevServerTest, AKeptAliveConnectionServesManyRequestsWithOneHandshake) {
  const QString token = builderToken();
  server.clearRequests();
  const QUrl url(server.signingUrl());
  // Uses httplib directly because HttpsClient creates a new client, and so a new connection, for
  // each call.
  httplib::SSLClient client(url.host().toStdString(), url.port());
  client.set_ca_cert_path(server.caPath().toLocal8Bit().constData());
  client.enable_server_certificate_verification(true);
  client.set_keep_alive(true);
  const httplib::Headers headers{{"Authorization", "Bearer " + token.toStdString()}};
  // httplib wants an absolute path and resolves nothing, so the base path, which ends in a slash,
  // is put in front of P2.
  const std::string target = (url.path() + api.p("P2")).toStdString();
  constexpr int kRequests = 12;
  for (int i = 0; i < kRequests; ++i) {
    const httplib::Result result = client.Get(target.c_str(), headers);
    // Fatal, since a failed request holds no response and the next line dereferences it.
    ASSERT_TRUE(result) << i;
    EXPECT_EQ(result->status, 200) << i;
  }
  // The token came from the authentication listener, so this client's connection is the only one
  // the signing listener should have seen. A reconnect would raise the connection count, even if
  // it resumed the TLS session.
  const TlsCounts counts = server.tlsCounts(QStringLiteral("signing"));
  EXPECT_EQ(counts.connections, 1);
  EXPECT_EQ(counts.handshakes, 1);
  EXPECT_EQ(counts.resumed, 0);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), static_cast<size_t>(kRequests));
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.connection, 1);
    EXPECT_EQ(request.handshakes, 1);
    EXPECT_EQ(request.tlsVersion, QStringLiteral("TLSv1.3"));
    EXPECT_FALSE(request.tlsCipher.isEmpty());
    EXPECT_TRUE(request.offeredCiphers.contains(request.tlsCipher))
        << request.offeredCiphers.join(',').toStdString();
  }
}

// Base64 of every length modulo 3 decodes to the signed data; a stray byte
// anywhere is refused.
TEST_F(DevServerTest, PayloadOfEveryPaddingIsDecodedAndBadTextRefused) {
  const QString token = builderToken();
  // 3 << 20 is 3145728, a multiple of 3, so the three sizes end in no "=", two and one.
  for (int size : {3 << 20, (3 << 20) + 1, (3 << 20) + 2}) {
    QByteArray data(size, '\0');
    // The low byte of i * 131 repeats every 256 bytes; mixing in i >> 9 changes the pattern every
    // 512, so a block lost or moved in decoding alters the digest. Byte 0 is 0, while byte 512 is
    // 1. The largest product is about 412 million and fits an int.
    for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const QJsonObject body{
        {QStringLiteral("input"),
         QJsonObject{{QStringLiteral("payload"), QString::fromLatin1(data.toBase64())},
                     {QStringLiteral("mechanism_type"), QJsonValue()}}}};
    const HttpReply reply =
        sign(token, devdata::kPayload, QJsonDocument(body).toJson(QJsonDocument::Compact));
    ASSERT_EQ(reply.status, 200) << reply.body.constData();
    const QJsonObject request = reply.json().value(QLatin1String("sign_request")).toObject();
    // The digest is taken from the original bytes, so the signature verifies only if the server
    // decoded exactly these.
    EXPECT_TRUE(
        verifies(request, QCryptographicHash::hash(data, QCryptographicHash::Sha256), false))
        << size;
  }
  // Each text has a length divisible by 4, so a length check alone would let them all through.
  // They cover padding in the middle, a line break, a foreign character, spaces, and a lone symbol
  // whose 6 bits cannot make a byte.
  for (const char* bad : {"AAA=AAAA", "AA\nA", "AAA!", " AAA", "AAAA AAA", "A==="}) {
    const QJsonObject body{
        {QStringLiteral("input"), QJsonObject{{QStringLiteral("payload"), QLatin1String(bad)}}}};
    EXPECT_EQ(
        sign(token, devdata::kPayload, QJsonDocument(body).toJson(QJsonDocument::Compact)).status,
        400)
        << bad;
  }
}

TEST(DevServerSink, DropsTheBodyAndAnswersPendingAtOnce) {
  DevServer server({{QStringLiteral("--sink-listener")}});
  const QString token =
      HttpsClient(server.authUrl(), server.caPath())
          .token(server.tokenPath().mid(QUrl(server.authUrl()).path().size()),
                 QLatin1String(devdata::kBuilder), QLatin1String(devdata::kBuilderPassword));
  server.clearRequests();
  const HttpsClient sink(server.listenerUrl(QStringLiteral("sink")), server.caPath());
  // Its GET routes are the signing server's.
  EXPECT_EQ(sink.get(QStringLiteral("./nowhere"), token).status, 404);
  // 5 MiB of "A" is not JSON despite the content type, so a 200 shows that the sink answers
  // without parsing the body.
  const QByteArray body(5 << 20, 'A');
  const HttpReply reply =
      sink.post(QStringLiteral("./anything"), body, QStringLiteral("application/json"),
                QStringLiteral("Bearer ") + token);
  ASSERT_EQ(reply.status, 200);
  const QJsonObject request = reply.json().value(QLatin1String("sign_request")).toObject();
  EXPECT_EQ(request.value(QLatin1String("status")).toString(), QStringLiteral("pending"));
  EXPECT_FALSE(request.value(QLatin1String("id")).toString().isEmpty());
  const auto requests = server.requests();
  // The GET that got 404 is recorded too, which makes the POST the last of two entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests.back().listener, QStringLiteral("sink"));
  // The size is still recorded although the content is dropped: 5 << 20, or 5242880 bytes.
  EXPECT_EQ(requests.back().bodySize, body.size());
}

}  // namespace
}  // namespace zarn::test
