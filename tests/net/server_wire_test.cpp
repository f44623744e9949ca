// The server layer against the stand-in server, asserting on what it
// received.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

#include "config/configuration_set.h"
#include "core/io_argument_set.h"
#include "deadline.h"
#include "devserver.h"
#include "log_capture.h"
#include "memory_account_store.h"
#include "net/communicator.h"
#include "net/curl_transport.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/server_api.h"
#include "plain_listener.h"
#include "scoped_variable.h"

namespace zarn {
namespace {

using test::DevServer;
using test::RecordedRequest;
namespace devdata = test::devdata;

// Gives each test its own server, account store and API object, wired by SetUp(). Tests then act
// through api_ and compare with what the server recorded. The store starts empty, so a test first
// calls storeToken() or persistPassword() if its request needs credentials.
class ServerWire : public ::testing::Test {
 protected:
  // The options are a constructor argument because the server is a member: a derived fixture can
  // choose extra listeners only before SetUp() runs.
  explicit ServerWire(DevServer::Options options = {}) : server_(std::move(options)) {}

  void SetUp() override { wire(server_.configPath()); }

  void wire(const QString& configPath) {
    auto configuration = std::make_unique<ConfigurationSet>(configPath);
    ASSERT_EQ(configuration->loadValues(), Ok);
    // Both paths are read before the configuration is moved into the argument set, since the local
    // pointer is null after that.
    const QString ca = configuration->text(ConfigKey::ServerCert);
    const QString definition = configuration->text(ConfigKey::WebApiDef);
    arguments_.setConfiguration(std::move(configuration));
    arguments_.setAccountName(QString::fromLatin1(devdata::kBuilder));
    ASSERT_EQ(communicator_.initialize(ca), Ok);
    // A scripted fault shows on the one attempt it meets.
    RetrySettings once;
    once.attempts = 1;
    communicator_.setRetrySettings(once);
    api_.setArgumentSet(&arguments_);
    api_.setAccountStore(&accounts_);
    api_.loadDefinition(definition);
    ASSERT_EQ(api_.setCommunicator(&communicator_), Ok);
  }

  // Lets the API fetch a token by itself when it finds none; storeToken() is for tests that want
  // no token request at all.
  void persistPassword() {
    accounts_.passwords.insert(QString::fromLatin1(devdata::kBuilder),
                               QString::fromLatin1(devdata::kBuilderPassword));
  }

  // A valid token from the server, stored as if an earlier call had got it.
  QString storeToken() {
    // A local copy, because requestToken() empties the string it is given.
    QString password = QString::fromLatin1(devdata::kBuilderPassword);
    EXPECT_EQ(api_.requestToken(QString::fromLatin1(devdata::kBuilder), password), Ok);
    // requestToken() only leaves the server's reply in lastResponse(); putting the token into the
    // store is a separate step.
    EXPECT_EQ(accounts_.storeTokenData(QString::fromLatin1(devdata::kBuilder), api_.lastResponse()),
              Ok);
    // Drops the token request just made, so that the tests count only what they send themselves.
    server_.clearRequests();
    return accounts_.tokens.value(QString::fromLatin1(devdata::kBuilder));
  }

  // Separates token traffic ("auth") from API traffic ("signing"), which the server records in one
  // list. The copies keep the order of that list and stay valid if it is cleared later.
  std::vector<RecordedRequest> onListener(const char* listener) const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : server_.requests()) {
      if (request.listener == QLatin1String(listener)) {
        out.push_back(request);
      }
    }
    return out;
  }

  // A request that gets no answer ends the test's call within seconds, not
  // after the library's two minutes.
  test::ScopedVariable requestTimeout_{"ZARN_REQUEST_TIMEOUT_MS", "20000"};
  DevServer server_;
  IoArgumentSet arguments_;
  test::MemoryAccountStore accounts_;
  Communicator communicator_;
  ServerApi api_;
};

TEST_F(ServerWire, TokenRequestOnTheWire) {
  test::LogCapture capture;
  QString password = QString::fromLatin1(devdata::kBuilderPassword);
  ASSERT_EQ(api_.requestToken(QString::fromLatin1(devdata::kBuilder), password), Ok);
  EXPECT_TRUE(password.isEmpty());
  const auto requests = onListener("auth");
  // Must be an ASSERT: front() on an empty vector is undefined behaviour.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& token = requests.front();
  EXPECT_EQ(token.method.toStdString(), "POST");
  EXPECT_EQ(token.path.toStdString(), server_.tokenPath().toStdString());
  EXPECT_EQ(token.body.toStdString(), "grant_type=client_credentials&scope=none");
  // Basic authentication is the Base64 text of user, colon and password. The header names are
  // looked up in lower case throughout.
  EXPECT_EQ(token.headers.value("authorization").toStdString(),
            "Basic " + QByteArray("builder:builder-pass").toBase64().toStdString());
  EXPECT_EQ(token.headers.value("origin").toStdString(),
            arguments_.configuration()->text(ConfigKey::Origin).toStdString());
  EXPECT_EQ(token.headers.value("content-type").toStdString(), "application/x-www-form-urlencoded");
  EXPECT_EQ(token.headers.value("user-agent").toStdString(), "ZARNlib v0.3.11");

  const QString accessToken = QJsonDocument::fromJson(api_.lastResponse().toUtf8())
                                  .object()
                                  .value(QStringLiteral("access_token"))
                                  .toString();
  // An empty token would turn the log search that follows into a check of nothing.
  ASSERT_FALSE(accessToken.isEmpty());
  EXPECT_FALSE(capture.anyContains(accessToken));
  EXPECT_FALSE(capture.anyContains(QString::fromLatin1(devdata::kBuilderPassword)));
  // The token endpoint's reply is logged by its size, never by its members.
  EXPECT_TRUE(capture.anyContains(QStringLiteral("bytes is not logged")));
  EXPECT_FALSE(capture.anyContains(QStringLiteral("token_type")));
}

// With a token in the store the call makes a single request, to the signing server, and the stored
// text is sent unchanged as the Bearer value.
TEST_F(ServerWire, StoredTokenIsUsedWithoutTokenRequest) {
  const QString token = storeToken();
  ASSERT_EQ(api_.queryIdentity(), Ok);
  EXPECT_TRUE(onListener("auth").empty());
  const auto requests = onListener("signing");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().method.toStdString(), "GET");
  EXPECT_EQ(requests.front().path.toStdString(), server_.signingPath("P2").toStdString());
  EXPECT_TRUE(requests.front().query.isEmpty());
  EXPECT_TRUE(requests.front().body.isEmpty());
  EXPECT_EQ(requests.front().headers.value("authorization").toStdString(),
            ("Bearer " + token).toStdString());
  EXPECT_EQ(requests.front().headers.value("user-agent").toStdString(), "ZARNlib v0.3.11");
  // A GET without a body must not announce a content type, unlike the token and sign requests.
  EXPECT_FALSE(requests.front().headers.contains("content-type"));
}

// One call leads to two requests: first the token with the password from the store, then the query
// itself. The token is not handed to the test but read back from the store, so the comparison with
// the Bearer header also proves that it was saved there.
TEST_F(ServerWire, MissingTokenIsFetchedWithThePersistedPassword) {
  test::LogCapture capture;
  persistPassword();
  ASSERT_EQ(api_.queryPermissions(), Ok);
  ASSERT_EQ(onListener("auth").size(), 1u);
  const auto signing = onListener("signing");
  ASSERT_EQ(signing.size(), 1u);
  EXPECT_EQ(signing.front().query.toStdString(), "view=grants");
  const QString token = accounts_.tokens.value(QString::fromLatin1(devdata::kBuilder));
  EXPECT_EQ(signing.front().headers.value("authorization"), QStringLiteral("Bearer ") + token);
  EXPECT_FALSE(capture.anyContains(token));
  EXPECT_FALSE(capture.anyContains(QString::fromLatin1(devdata::kBuilderPassword)));
}

// A scripted error reply and the second error line it must lead to. The body is a QJsonValue so
// that a row can hold an object, an array or plain text.
struct ErrorCase {
  const char* name;
  int status;
  QJsonValue body;
  const char* detailLine;
};

// ServerWire already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ServerWireErrors : public ServerWire, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ServerWireErrors, ErrorStatusIsACommunicationError) {
  storeToken();
  server_.addFault(QJsonObject{{"kind", "status"},
                               {"listener", "signing"},
                               {"status", GetParam().status},
                               {"body", GetParam().body}});
  // Created after storeToken(), so that the count of error lines covers the failing query alone.
  test::LogCapture capture;
  const QString before = api_.lastResponse();
  EXPECT_EQ(api_.queryIdentity(), CommunicationError);
  // A failed request leaves the previous reply in place, here the one with the token. Callers must
  // go by the return code and not take lastResponse() for the answer to the last call.
  EXPECT_EQ(api_.lastResponse(), before);
  const QStringList errors = capture.lines(log::Level::Error);
  // Exactly two lines: the transport's error and then the detail. The lines are printed on
  // failure, as a bare count would not tell which one was extra.
  ASSERT_EQ(errors.size(), 2) << errors.join('|').toStdString();
  EXPECT_TRUE(errors.at(0).startsWith(QStringLiteral("Communication error: ")));
  EXPECT_EQ(errors.at(1).toStdString(), GetParam().detailLine);
}

// Only an object with a "message" yields a detail, logged in quotes. Text that is not a JSON
// object, or an array, falls back to the fixed line, whatever the status.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerWireErrors,
    ::testing::Values(ErrorCase{"NotFoundJson", 404, QJsonObject{{"message", "no such principal"}},
                                R"("no such principal")"},
                      ErrorCase{"ServerErrorJson", 500, QJsonObject{{"message", "database down"}},
                                R"("database down")"},
                      ErrorCase{"NotFoundText", 404, QStringLiteral("<html>gone</html>"),
                                "No details for error"},
                      ErrorCase{"ServerErrorArray", 500, QJsonArray{QStringLiteral("x")},
                                "No details for error"}),
    [](const ::testing::TestParamInfo<ErrorCase>& param) { return param.param.name; });

// The call still succeeds. That the remaining text parses as an object shows that the cut takes
// away only what follows the complete document.
TEST_F(ServerWire, ReplyTextEndsAtAnEmbeddedNul) {
  storeToken();
  server_.addFault(QJsonObject{{"kind", "nul_byte"}, {"listener", "signing"}});
  ASSERT_EQ(api_.queryIdentity(), Ok);
  EXPECT_FALSE(api_.lastResponse().contains(QChar(0)));
  EXPECT_TRUE(QJsonDocument::fromJson(api_.lastResponse().toUtf8()).isObject());
}

TEST_F(ServerWire, HangingRouteEndsWithTheTimeout) {
  storeToken();
  // Set after storeToken(), so the token request still has the fixture's 20 seconds. The
  // communicator was set up before this, so the new value takes effect only because it is read
  // later than that.
  const test::ScopedVariable timeout("ZARN_REQUEST_TIMEOUT_MS", "300");
  server_.addFault(QJsonObject{{"kind", "hang"}, {"listener", "signing"}});
  test::LogCapture capture;
  {
    // Five seconds lie well above the 300 ms and well below the fixture's 20 s, so a request that
    // ignored the shorter value would overrun. The block ends the deadline before the log is
    // examined.
    const test::Deadline deadline(std::chrono::seconds(5),
                                  "a request to a route that never answers ending by the "
                                  "300 ms no-progress timeout");
    EXPECT_EQ(api_.queryIdentity(), CommunicationError);
  }
  EXPECT_TRUE(capture.anyContains(QStringLiteral("Communication error:")));
  EXPECT_TRUE(
      capture.contains(QStringLiteral("No reply progress within 300 ms; the request was aborted")));
}

TEST_F(ServerWire, RelativeSigningServerUrlSendsNothing) {
  IoArgumentSet arguments;
  QMap<QString, QString> overrides;
  overrides.insert(QStringLiteral("SIGNING_SERVER_URL"), QStringLiteral("127.0.0.1/api/"));
  auto configuration = std::make_unique<ConfigurationSet>(server_.writeConfig(overrides));
  ASSERT_EQ(configuration->loadValues(), Ok);
  arguments.setConfiguration(std::move(configuration));
  arguments.setAccountName(QString::fromLatin1(devdata::kBuilder));
  api_.setArgumentSet(&arguments);
  // Still works with the changed arguments, as only the signing URL was overridden. With the token
  // present, the failure below comes from the URL and not from missing credentials.
  storeToken();
  test::LogCapture capture;
  EXPECT_EQ(api_.queryIdentity(), CommunicationError);
  EXPECT_TRUE(capture.anyContains(QStringLiteral("is relative. Need to know the host.")));
  EXPECT_TRUE(onListener("signing").empty());
}

// In hash mode the body carries the digest and its type; the operation's guid goes into the path
// as the last segment, not into the body.
TEST_F(ServerWire, SignRequestInHashModeOnTheWire) {
  storeToken();
  SignOperationRecord record;
  record.guid = QString::fromLatin1(devdata::kSha256.guid);
  arguments_.setSignOperation(record);
  arguments_.setHashAlgorithm(HashAlgorithm::Sha256);
  // 32 bytes is the length of a SHA-256 digest. The algorithm is given here as well as in the
  // argument set, and the two agree.
  arguments_.setPayload(HashPayload{QByteArray(32, '\x11'), HashAlgorithm::Sha256});
  arguments_.addInput(ArgNameId::FileSize, 1024, ArgTypeId::Number);
  ASSERT_EQ(api_.postSignRequest(), Ok);
  const auto signing = onListener("signing");
  ASSERT_EQ(signing.size(), 1u);
  EXPECT_EQ(signing.front().method.toStdString(), "POST");
  EXPECT_EQ(signing.front().path.toStdString(),
            (server_.signingPath("P1") + "/" + devdata::kSha256.guid).toStdString());
  EXPECT_EQ(signing.front().query.toStdString(), "view=execute");
  EXPECT_EQ(signing.front().headers.value("content-type").toStdString(), "application/json");
  // The comparison stops at "cpu_arch", because the values from there on depend on the host. The
  // mechanism is null since no such input was added.
  const QByteArray expectedStart =
      R"({"input":{"hash":")" + QByteArray(32, '\x11').toBase64() +
      R"(","hash_type":"SHA256","mechanism_type":null},"meta":{"cpu_arch":)";
  EXPECT_TRUE(signing.front().body.startsWith(expectedStart)) << signing.front().body.constData();
  // The size was added as a number but is sent as a string.
  EXPECT_TRUE(signing.front().body.contains(R"("file_size":"1024")"));
  EXPECT_FALSE(api_.lastResponse().isEmpty());
}

class ServerWireTls : public ServerWire {
 protected:
  ServerWireTls()
      : ServerWire(DevServer::Options{
            {"--other-ca-listener", "--bad-cipher-listener", "--tls13-only-listener"}}) {}

  // Goes through the communicator directly, without ServerApi, so no token is attached. "./"
  // resolves to the folder of the listener's own URL.
  ReturnCode getFrom(const QString& listener) {
    HttpRequest request(QUrl(server_.listenerUrl(listener)));
    const RequestSpec requestSpec(QStringLiteral("./"));
    QString reply;
    return communicator_.sendRequest(&request, &requestSpec, &reply);
  }
};

// Each listener fails for its own reason, one by its certificate's issuer and one by its cipher.
// With a single attempt per request, that makes exactly two error lines.
TEST_F(ServerWireTls, OnlyTheConfiguredCaAndAllowedSuitesConnect) {
  test::LogCapture capture;
  EXPECT_EQ(getFrom(QStringLiteral("other_ca")), CommunicationError);
  EXPECT_EQ(getFrom(QStringLiteral("bad_cipher")), CommunicationError);
  EXPECT_EQ(capture.lines(log::Level::Error).filter(QStringLiteral("Communication error:")).size(),
            2);
}

// TLS 1.3 stays on with its AEAD suites, so a server that speaks nothing but
// TLS 1.3 is reached: its signing routes refuse the request without a token.
TEST_F(ServerWireTls, TlsThirteenOnlyServerConnects) {
  test::LogCapture capture;
  // This code needs an HTTP reply, so it proves that the handshake was completed; a TLS failure
  // would be a CommunicationError.
  EXPECT_EQ(getFrom(QStringLiteral("tls13_only")), AuthenticationNeeded);
  EXPECT_TRUE(capture.lines(log::Level::Error).isEmpty())
      << capture.lines(log::Level::Error).join('|').toStdString();
  const auto requests = onListener("tls13_only");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests.front().tlsVersion, QStringLiteral("TLSv1.3"));
}

// The transport itself speaks nothing but https: a plain http:// URL that got
// past the communicator's check would still reach no server.
TEST(CurlTransportScheme, PlainHttpUrlIsRefusedWithoutAConnection) {
  const test::PlainListener listener;
  CurlTransport transport;
  TransportRequest request;
  request.method = "GET";
  request.url = listener.url().toLatin1() + "api/users";
  // The request holds only a pointer to the list, so the list must outlive send(). The header
  // stands for a credential that must not travel unencrypted.
  const HeaderList headers{{"Authorization", "Bearer not-for-plain-text"}};
  request.headers = &headers;
  // Short, so that a transport that did send would give up soon.
  request.noProgressTimeoutMs = 1000;
  TransportReply reply;
  {
    const test::Deadline deadline(std::chrono::seconds(20), "the refusal of a plain http URL");
    transport.send(request, &reply);
  }
  EXPECT_EQ(reply.outcome, TransportReply::Outcome::Failed) << reply.error.toStdString();
  // The outcome alone proves little, since a transport that connected and got no usable answer
  // would fail too. Zero connections shows that it was refused before that.
  EXPECT_EQ(listener.connections(), 0)
      << "plain text reached the listener: " << listener.received().toStdString();
}

// The last character of the path becomes "*", so a name ending in "ca.pem" turns into "ca.pe*" and
// still matches the real file.
TEST_F(ServerWire, WildcardCaPathIsAccepted) {
  // A separate communicator, so that the certificates loaded by SetUp() are not counted.
  Communicator communicator;
  QString pattern = server_.caPath();
  pattern.replace(pattern.size() - 1, 1, QLatin1Char('*'));
  EXPECT_EQ(communicator.initialize(pattern), Ok);
  // Ok by itself could also mean that the pattern matched nothing, so the count is checked too.
  EXPECT_GT(communicator.caCertificateCount(), 0);
}

}  // namespace
}  // namespace zarn
