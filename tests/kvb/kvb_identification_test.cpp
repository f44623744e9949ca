// How a KVB call finds its project (by SPID) and its sign operation (by
// Content ID and Key ID): exactly one match or a clear error, and the
// searches as the server receives them.
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "devserver.h"
#include "kvb_host.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

// The shape of a search reply. The count is taken from the entries, so it agrees with them: no
// entries give 0, two give 2.
QJsonObject results(const QJsonArray& entries) {
  return {{QStringLiteral("count"), entries.size()}, {QStringLiteral("results"), entries}};
}

// Takes JSON values and not strings, so that a case can also send a null GUID.
QJsonObject entry(const QJsonValue& name, const QJsonValue& guid) {
  return {{QStringLiteral("name"), name}, {QStringLiteral("guid"), guid}};
}

struct KeyCall {
  int status = -1;
  unsigned code = 0;
};

// The public key fetch is the shortest call that maps a SPID.
KeyCall fetchKey(const KvbHost& host, const char* spid, unsigned keyId) {
  // Large enough that the buffer size is not what makes a call fail. The key itself is dropped, as
  // these tests look at the status, the code and the requests.
  unsigned char buffer[4096];
  unsigned int length = sizeof buffer;
  int code = -1;
  KeyCall call;
  call.status = KVB::fetch_public_key(spid, &keyId, 1, buffer, &length, host.config(), &code);
  call.code = static_cast<unsigned>(code);
  return call;
}

struct SignCall {
  int status = -1;
  unsigned code = 0;
  QString result;
};

// Takes only the Key ID and the Content ID from the operation; the SPID is the firmware project's
// in every call. A test can therefore pass an operation the server does not know and still have
// its project found.
SignCall signBinary(const KvbHost& host, const dd::SignOp& op, const QByteArray& data) {
  unsigned keyId = static_cast<unsigned>(op.keyId);
  const auto length = static_cast<unsigned>(data.size());
  // The file is as long as the data handed over, so both lengths are equal.
  const unsigned fileSize = length;
  char* result = nullptr;
  int code = -1;
  SignCall call;
  call.status = KVB::sign_binary(dd::kFirmwareSpid, &keyId, op.contentId,
                                 reinterpret_cast<const unsigned char*>(data.constData()), &length,
                                 &result, host.config(), "release.bin", &fileSize, &code);
  call.code = static_cast<unsigned>(code);
  // Frees the library's text; after a failed call with a null pointer the result is simply empty.
  call.result = QString::fromUtf8(takeText(result));
  return call;
}

class KvbIdentification : public ::testing::Test {
 protected:
  // Logs in first, so that a failure in a test comes from the identification and not from a
  // missing account.
  void SetUp() override { ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword)); }
  KvbHost host_;
};

// ---- the project search -------------------------------------------------

struct ProjectCase {
  // Also becomes part of the test's name, so it must be unique in the suite and consist of
  // letters, digits or underscores.
  const char* name;
  QJsonObject reply;
  unsigned code;
  const char* cause;  // the error line that tells the case apart
};

// Test names and failure reports show the case by its name.
void PrintTo(const ProjectCase& testCase, std::ostream* out) { *out << testCase.name; }

// Combines the logged-in host of the fixture with one reply per test.
class KvbProjectMatch : public KvbIdentification,
                        public ::testing::WithParamInterface<ProjectCase> {};

// Each case leaves two lines in the log: its own cause and the general one about the SPID. Both
// are checked, because the code alone would not show which step ended the call.
TEST_P(KvbProjectMatch, EndsTheCallBeforeTheKeyIsAskedFor) {
  // "P3" is the project search and "P6" the key request, which needs the GUID that the search
  // returns.
  host_.answer("P3", GetParam().reply);

  const KeyCall call = fetchKey(host_, dd::kFirmwareSpid, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, GetParam().code) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(QLatin1String(GetParam().cause))) << GetParam().cause;
  EXPECT_TRUE(
      host_.logContains(QStringLiteral("Project couldn't be identified based on the given SPID")));
  // One search and no more: a bad reply is not asked for again.
  EXPECT_EQ(host_.gets("P3").size(), 1u);
  EXPECT_TRUE(host_.gets("P6").empty());
}

// The number of entries decides first: none and two have their own codes, and two count as
// ambiguous even with the same GUID. A single entry can still fail by its GUID: an empty string is
// a project without one, while null makes the whole reply invalid.
INSTANTIATE_TEST_SUITE_P(
    Replies, KvbProjectMatch,
    ::testing::Values(
        ProjectCase{"None", results({}), ZARN_CODE_SPID_NOT_MAPPED,
                    "Couldn't find any project matching the given parameters on the server"},
        ProjectCase{"TwoWithTheSameGuid",
                    results({entry(QStringLiteral("Firmware"), QLatin1String(dd::kFirmwareGuid)),
                             entry(QStringLiteral("Firmware"), QLatin1String(dd::kFirmwareGuid))}),
                    ZARN_CODE_MULTIPLE_PROJECTS_FOR_SPID,
                    "Project query matched to more than one project with given parameters"},
        ProjectCase{"EmptyGuid", results({entry(QStringLiteral("Firmware"), QString())}),
                    ZARN_CODE_NOT_INITIALIZED,
                    "Found one project matching to the SPID but without a GUID"},
        ProjectCase{"NullGuid", results({entry(QStringLiteral("Firmware"), QJsonValue::Null)}),
                    ZARN_CODE_INVALID_SERVER_RESPONSE, "Project query to the server failed"}),
    [](const ::testing::TestParamInfo<ProjectCase>& testCase) { return testCase.param.name; });

// No crafted reply here: the server's own search finds nothing, which must end with the same code
// as the "None" case.
TEST_F(KvbIdentification, SpidUnknownToTheServerIsNotMapped) {
  const KeyCall call = fetchKey(host_, "5A1D00FF", 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_SPID_NOT_MAPPED) << std::hex << call.code;
}

TEST_F(KvbIdentification, TwoProjectsSharingTheSpidAreAmbiguous) {
  // The data and the array are copies, so the longer array has to be inserted again and the whole
  // handed back with setData.
  QJsonObject data = host_.server().data();
  QJsonArray projects = data.value(QStringLiteral("projects")).toArray();
  // Differs from the firmware project in name and GUID and shares only the SPID, the one thing the
  // search goes by.
  projects.append(
      QJsonObject{{QStringLiteral("name"), QStringLiteral("Firmware copy")},
                  {QStringLiteral("guid"), QStringLiteral("3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d99")},
                  {QStringLiteral("spid"), QLatin1String(dd::kFirmwareSpid)}});
  data.insert(QStringLiteral("projects"), projects);
  host_.server().setData(data);

  const KeyCall call = fetchKey(host_, dd::kFirmwareSpid, 1);

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_MULTIPLE_PROJECTS_FOR_SPID) << std::hex << call.code;
  // Neither of the two projects may be picked, so no key is requested.
  EXPECT_TRUE(host_.gets("P6").empty());
}

TEST_F(KvbIdentification, OneProjectIsSearchedBySpidAloneAndItsGuidIsUsed) {
  const KeyCall call = fetchKey(host_, dd::kFirmwareSpid, 1);
  // Stops here on failure, as the requests below are only complete after a successful call.
  ASSERT_EQ(call.code, 0u) << std::hex << call.code;

  const std::vector<RecordedRequest> searches = host_.gets("P3");
  // Also guards the access to searches[0].
  ASSERT_EQ(searches.size(), 1u);
  const QString spidWord = host_.apiWord("q_val", "V3");
  // The filter is compared as a whole string, so an extra field beside the SPID would fail. For a
  // word "w" and a SPID "s" it reads {"w":"s"}. The words come from the server's definition and
  // are not repeated in the test.
  EXPECT_EQ(KvbHost::queryItem(searches[0], host_.apiWord("q_key", "K2")),
            QStringLiteral("{\"%1\":\"%2\"}").arg(spidWord, QLatin1String(dd::kFirmwareSpid)));
  EXPECT_EQ(KvbHost::queryItem(searches[0], host_.apiWord("q_key", "K5")),
            host_.apiWord("q_val", "V7"));
  const std::vector<RecordedRequest> keys = host_.gets("P6");
  ASSERT_EQ(keys.size(), 1u);
  // The GUID in the key request is the one from the search reply, which shows that the two steps
  // are linked.
  EXPECT_EQ(KvbHost::queryItem(keys[0], host_.apiWord("q_key", "K6")),
            QLatin1String(dd::kFirmwareGuid));
  EXPECT_TRUE(host_.logContains(QStringLiteral("Identified project \"Firmware\" with GUID \"%1\"")
                                    .arg(QLatin1String(dd::kFirmwareGuid))));
}

// ---- the sign-operation search ------------------------------------------

struct SignOperationCase {
  const char* name;
  int status;  // of the crafted reply
  QJsonObject reply;
  const char* cause;
};

// Test names and failure reports show the case by its name.
void PrintTo(const SignOperationCase& testCase, std::ostream* out) { *out << testCase.name; }

// An undefined value leaves the "guid" key out altogether, which is a different reply from one
// with a null or an empty GUID.
QJsonObject hashOperation(const QJsonValue& guid) {
  QJsonObject op{{QStringLiteral("name"), QLatin1String(dd::kSha256.name)},
                 {QStringLiteral("payload_required"), false},
                 {QStringLiteral("hashing_algorithm"), QStringLiteral("SHA256")}};
  if (!guid.isUndefined()) {
    op.insert(QStringLiteral("guid"), guid);
  }
  return op;
}

class KvbSignOperationMatch : public KvbIdentification,
                              public ::testing::WithParamInterface<SignOperationCase> {};

// Unlike the project search, the causes here share one code, so only the log line tells them
// apart.
TEST_P(KvbSignOperationMatch, EveryFailureIsSignOperationNotFoundAndNothingIsSigned) {
  // "P1" is the search for the sign operation. The project search before it is answered from the
  // server's own data and succeeds.
  host_.answer("P1", GetParam().reply, GetParam().status);

  const SignCall call = signBinary(host_, dd::kSha256, QByteArrayLiteral("firmware image"));

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_SIGN_OPERATION_NOT_FOUND) << std::hex << call.code;
  EXPECT_TRUE(host_.logContains(QLatin1String(GetParam().cause))) << GetParam().cause;
  EXPECT_TRUE(host_.logContains(QStringLiteral(
      "Sign Operation couldn't be identified based on the given Content ID + Key ID")));
  // The server records the requests of its other listeners too, so only those to the signing one
  // are examined. A POST there would mean that something was sent for signing without an
  // identified operation.
  for (const RecordedRequest& request : host_.server().requests()) {
    if (request.listener == QLatin1String("signing")) {
      EXPECT_NE(request.method, QLatin1String("POST")) << request.path.toStdString();
    }
  }
}

// The two matches have different GUIDs, so either choice would be a guess. The last case fails by
// its HTTP status 500, before there are any entries to count.
INSTANTIATE_TEST_SUITE_P(
    Replies, KvbSignOperationMatch,
    ::testing::Values(
        SignOperationCase{"NoMatch", 200, results({}),
                          "Couldn't find any SignOp matching the given parameters on the server"},
        SignOperationCase{
            "TwoMatches", 200,
            results({hashOperation(QLatin1String(dd::kSha256.guid)),
                     hashOperation(QLatin1String(dd::kSha384.guid))}),
            "Sign operation query matched to more than one item with given parameters"},
        SignOperationCase{"EntryWithoutGuid", 200, results({hashOperation(QJsonValue::Undefined)}),
                          "Found one sign operation matching to the SPID but without a GUID"},
        SignOperationCase{"QueryFailed", 500,
                          QJsonObject{{QStringLiteral("message"), QStringLiteral("database down")}},
                          "Sign operation query to the server failed"}),
    [](const ::testing::TestParamInfo<SignOperationCase>& testCase) {
      // Names the test after its case, as in KvbSignOperationMatch with "NoMatch", where the
      // default would be a bare index.
      return testCase.param.name;
    });

TEST_F(KvbIdentification, ContentIdUnknownInTheProjectIsNotFound) {
  // Of these values only the Key ID 1 and the Content ID "c0deff" reach the library, because
  // signBinary reads no others.
  const dd::SignOp unknown{"none", "", dd::kFirmwareGuid, 1, "c0deff"};

  const SignCall call = signBinary(host_, unknown, QByteArrayLiteral("firmware image"));

  EXPECT_EQ(call.status, 1);
  // The server's own search must lead to the same code as the crafted replies above.
  EXPECT_EQ(call.code, ZARN_CODE_SIGN_OPERATION_NOT_FOUND) << std::hex << call.code;
}

}  // namespace
}  // namespace zarn::test
