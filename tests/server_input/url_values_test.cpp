// What a caller's or a server's value can do to a request URL: a dot segment
// is refused before anything is sent, and a query value reaches the server
// byte for byte, "%" and "+" included.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "devserver.h"
#include "kvb_host.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

// The value of the first query item named `name`, decoded by the plain
// percent rule (no "+" for a blank), or a null string.
QString rawQueryItem(const QString& query, const QString& name) {
  for (const QString& item : query.split(QLatin1Char('&'))) {
    const int equals = item.indexOf(QLatin1Char('='));
    if (equals >= 0 && item.left(equals) == name) {
      return QString::fromUtf8(QByteArray::fromPercentEncoding(item.mid(equals + 1).toLatin1()));
    }
  }
  return QString();
}

std::vector<RecordedRequest> onSigningListener(const DevServer& server) {
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& request : server.requests()) {
    if (request.listener == QLatin1String("signing")) matching.push_back(request);
  }
  return matching;
}

class UrlValues : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword));
    host_.server().clearRequests();
  }
  KvbHost host_;
};

// A user name is the one caller's value that stands as a path segment
// unchecked (GUIDs and request ids must be GUIDs).
struct SegmentCase {
  const char* name;
  const char* userName;
  bool refused;
};

class CallerPathSegment : public UrlValues, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(CallerPathSegment, DotSegmentsAreRefusedBeforeAnythingIsSent) {
  int code = -1;
  const int status = ZARNAUTH::set_persisted_pw(GetParam().userName, "pw-1", host_.config(), &code);

  const auto sent = onSigningListener(host_.server());
  if (GetParam().refused) {
    EXPECT_EQ(1, status);
    EXPECT_EQ(ZARN_CODE_VALIDATION_FAILED, static_cast<unsigned>(code));
    EXPECT_TRUE(sent.empty()) << sent.front().path.toStdString();
    EXPECT_TRUE(host_.logContains(QStringLiteral("as a path segment")));
  } else {
    // Not refused here: the inquiry goes out with the name as one segment.
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(host_.server().signingPath(QStringLiteral("P2")) + QLatin1Char('/') +
                  QString::fromLatin1(QUrl::toPercentEncoding(GetParam().userName)),
              sent.front().path);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallerPathSegment,
                         ::testing::Values(SegmentCase{"Dot", ".", true},
                                           SegmentCase{"DotDot", "..", true},
                                           SegmentCase{"ThreeDots", "...", false},
                                           SegmentCase{"DotDotSlash", "../x", false},
                                           SegmentCase{"EncodedDots", "%2E%2E", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The GUID of a KVB sign operation comes from the server's search reply and
// names the endpoint of the sign request, which carries the hash and the
// host's description.
class ServerPathSegment : public UrlValues, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(ServerPathSegment, ADotSegmentFromTheServerSendsNoSignRequest) {
  const QJsonObject operation{{"guid", QString::fromLatin1(GetParam().userName)},
                              {"name", "fw"},
                              {"payload_required", false},
                              {"hashing_algorithm", "SHA256"}};
  host_.answer("P1", QJsonObject{{"results", QJsonArray{operation}}});
  const QByteArray data("data to sign");
  const unsigned length = static_cast<unsigned>(data.size());
  unsigned keyId = static_cast<unsigned>(dd::kSha256.keyId);
  LibraryText result;
  int code = -1;

  const int status =
      KVB::sign_binary(dd::kFirmwareSpid, &keyId, dd::kSha256.contentId,
                       reinterpret_cast<const unsigned char*>(data.constData()), &length,
                       result.out(), host_.config(), "data.bin", &length, &code);

  std::vector<RecordedRequest> posts;
  for (const RecordedRequest& request : onSigningListener(host_.server())) {
    if (request.method == QLatin1String("POST")) posts.push_back(request);
  }
  if (GetParam().refused) {
    EXPECT_EQ(1, status);
    EXPECT_EQ(ZARN_CODE_INVALID_SERVER_RESPONSE, static_cast<unsigned>(code));
    EXPECT_TRUE(posts.empty()) << posts.front().path.toStdString();
    EXPECT_TRUE(host_.logContains(QStringLiteral("as a path segment")));
  } else {
    ASSERT_EQ(1u, posts.size());
    EXPECT_TRUE(posts.front().path.endsWith(QStringLiteral("/x..")))
        << posts.front().path.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerPathSegment,
                         ::testing::Values(SegmentCase{"Dot", ".", true},
                                           SegmentCase{"DotDot", "..", true},
                                           SegmentCase{"DotsAfterText", "x..", false}),
                         [](const auto& param) { return std::string(param.param.name); });

struct QueryCase {
  const char* name;
  const char* value;
  const char* onTheWire;  // the value as the query carries it
};

class FilterValueEncoding : public UrlValues, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(FilterValueEncoding, ReachesTheServerAsGiven) {
  const QByteArray filter =
      QJsonDocument(
          QJsonObject{{"filter_key", "state"}, {"filter_arg", QString::fromUtf8(GetParam().value)}})
          .toJson(QJsonDocument::Compact);
  LibraryText requests;
  int code = -1;

  ASSERT_EQ(0, ZARN::fetch_requests(filter.constData(), host_.config(), requests.out(), &code));

  const auto sent = host_.gets("P4");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(QStringLiteral("state=") + QLatin1String(GetParam().onTheWire), sent.front().query);
  EXPECT_EQ(QString::fromUtf8(GetParam().value),
            rawQueryItem(sent.front().query, QStringLiteral("state")));
}

INSTANTIATE_TEST_SUITE_P(Cases, FilterValueEncoding,
                         ::testing::Values(QueryCase{"PercentEscapeStaysText", "a%26b", "a%2526b"},
                                           QueryCase{"LonePercent", "50%", "50%25"},
                                           QueryCase{"PlusIsNoBlank", "a+b", "a%2Bb"},
                                           QueryCase{"Blank", "a b", "a%20b"},
                                           QueryCase{"Delimiters", "a&b=c#d?e",
                                                     "a%26b%3Dc%23d%3Fe"},
                                           QueryCase{"Brackets", "['x']", "%5B%27x%27%5D"},
                                           QueryCase{"NonAscii", "jörg", "j%C3%B6rg"},
                                           QueryCase{"Unreserved", "A-z_0.9~", "A-z_0.9~"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A project GUID from the server's search reply goes into the query of the
// public key search as it came.
TEST_F(UrlValues, AServerValueInAQueryKeepsItsEscapesAndDelimiters) {
  const QString guid = QStringLiteral("p%41&view=x+y#z");
  host_.answer("P3", QJsonObject{{"results",
                                  QJsonArray{QJsonObject{{"guid", guid}, {"name", "Firmware"}}}}});
  unsigned keyId = 1;
  std::vector<unsigned char> buffer(4096);
  unsigned length = static_cast<unsigned>(buffer.size());
  int code = -1;

  KVB::fetch_public_key(dd::kFirmwareSpid, &keyId, 1, buffer.data(), &length, host_.config(),
                        &code);

  const auto sent = host_.gets("P6");
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(guid, rawQueryItem(sent.front().query, host_.apiWord("q_key", "K6")));
  EXPECT_TRUE(sent.front().query.contains(QStringLiteral("p%2541%26view%3Dx%2By%23z")))
      << sent.front().query.toStdString();
}

}  // namespace
}  // namespace zarn::test
