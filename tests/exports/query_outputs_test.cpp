// The JSON outputs of the query exports: what the host receives is the
// server's document written again in indented form, and the request filter
// travels to the server as one query item.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// Members out of order and without blanks, so that handing the reply on as
// it came cannot pass for the indented form.
constexpr char kCompactReply[] = R"({"zeta":1,"alpha":[true,"x"],"mid":{"b":2,"a":null}})";
// The form a host receives, written out: members sorted, four blanks per
// level, one value per line.
constexpr char kIndentedReply[] = R"({
    "alpha": [
        true,
        "x"
    ],
    "mid": {
        "a": null,
        "b": 2
    },
    "zeta": 1
}
)";

// For a document the server made: the indented form of the same JSON.
QByteArray indented(const char* json) {
  return QJsonDocument::fromJson(json).toJson(QJsonDocument::Indented);
}

class QueryOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  // The next GET below `pathId` answers 200 with `body` as written.
  void answerOnce(const char* pathId, const char* body) {
    server.answerNext("GET", pathId, QString::fromLatin1(body), 200,
                      QStringLiteral("application/json"));
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

TEST_F(QueryOutputsTest, PermissionsAreTheReplyReserialisedIndented) {
  answerOnce("P2", kCompactReply);
  LibraryText permissions;
  int code = -1;

  ASSERT_EQ(0, ZARN::fetch_user_permissions(config.constData(), permissions.out(), &code));

  EXPECT_EQ(0, code);
  EXPECT_EQ(QByteArray(kIndentedReply), permissions.take());
}

TEST_F(QueryOutputsTest, PermissionsOfTheServerNameTheUsersSignOperations) {
  server.clearRequests();
  LibraryText permissions;
  int code = -1;

  ASSERT_EQ(0, ZARN::fetch_user_permissions(config.constData(), permissions.out(), &code));

  const QByteArray text = permissions.take();
  EXPECT_EQ(indented(text.constData()), text);
  EXPECT_TRUE(text.contains(kSha256.guid));
  const auto requests = server.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(server.signingPath(QStringLiteral("P2")), requests.front().path);
  EXPECT_FALSE(requests.front().query.isEmpty());
}

TEST_F(QueryOutputsTest, IdentityIsReturnedWholeNotOnlyTheName) {
  answerOnce("P2", R"({"name":"builder","team":{"z":1,"a":2},"extra":[1]})");
  LibraryText identity;
  int code = -1;

  ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(QByteArray(R"({
    "extra": [
        1
    ],
    "name": "builder",
    "team": {
        "a": 2,
        "z": 1
    }
}
)"),
            identity.take());
}

TEST_F(QueryOutputsTest, RequestListIsTheReplyReserialisedIndented) {
  answerOnce("P4", kCompactReply);
  LibraryText requests;
  int code = -1;

  ASSERT_EQ(0, ZARN::fetch_requests("{}", config.constData(), requests.out(), &code));

  EXPECT_EQ(0, code);
  EXPECT_EQ(QByteArray(kIndentedReply), requests.take());
}

struct FilterCase {
  const char* name;
  const char* filter;
  const char* expectedQuery;  // decoded; "" for none
};

class RequestFilterTest : public QueryOutputsTest,
                          public ::testing::WithParamInterface<FilterCase> {};

TEST_P(RequestFilterTest, FilterFirstConfigurationSecond) {
  server.clearRequests();
  LibraryText requests;
  int code = -1;

  ASSERT_EQ(0, ZARN::fetch_requests(GetParam().filter, config.constData(), requests.out(), &code));

  EXPECT_EQ(0, code);
  EXPECT_FALSE(requests.take().isEmpty());
  const auto sent = server.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(server.signingPath(QStringLiteral("P4")), sent.front().path);
  EXPECT_EQ(QString::fromLatin1(GetParam().expectedQuery),
            QUrlQuery(sent.front().query).toString(QUrl::FullyDecoded));
}

INSTANTIATE_TEST_SUITE_P(
    Filters, RequestFilterTest,
    ::testing::Values(FilterCase{"KeyAndArgument",
                                 R"({"filter_key":"state","filter_arg":"pending"})",
                                 "state=pending"},
                      FilterCase{"OtherMembersIgnored",
                                 R"({"other":1,"filter_key":"requester","filter_arg":"builder"})",
                                 "requester=builder"},
                      FilterCase{"EmptyArgument", R"({"filter_key":"state","filter_arg":""})", ""},
                      FilterCase{"NoKey", R"({"filter_arg":"pending"})", ""},
                      FilterCase{"EmptyObject", "{}", ""}, FilterCase{"Null", nullptr, ""},
                      FilterCase{"EmptyText", "", ""}),
    [](const ::testing::TestParamInfo<FilterCase>& param) { return param.param.name; });

class RefusedFilterTest : public QueryOutputsTest,
                          public ::testing::WithParamInterface<const char*> {};

// Text that is not JSON is a mistake of the caller, not a wish for the whole
// list: it is refused before anything is sent.
TEST_P(RefusedFilterTest, FilterThatIsNotJsonIsRefusedBeforeAnyRequest) {
  server.clearRequests();
  LibraryText requests;
  int code = -1;

  EXPECT_EQ(1, ZARN::fetch_requests(GetParam(), config.constData(), requests.out(), &code));

  EXPECT_EQ(0xFFFF0004u, codeBits(code));
  EXPECT_TRUE(requests.isNull());
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Filters, RefusedFilterTest,
                         ::testing::Values("state=pending", "{", " ",
                                           R"({"filter_key":"state",})"));

}  // namespace
}  // namespace zarn::test
