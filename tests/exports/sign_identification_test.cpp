// How ZARN::sign_binary finds its sign operation, and the arguments it
// refuses before it asks the server anything. No failure may post a sign
// request.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

// The requests recorded by the development server show how far sign_binary got before it returned.
// The fixture logs in and then clears the record, so what a test finds there comes from its own
// call. A null argument must leave the record empty, a rejected sign operation must leave no POST
// on the signing listener, and matching details must lead to one.
const unsigned char kData[] = "release build 1.0";
// Without the terminating zero: 18 - 1 = 17 bytes. The file size passed beside it is a separate
// value and need not match.
const unsigned int kDataLength = sizeof(kData) - 1;
const unsigned int kFileSize = 4096;

class SignIdentificationTest : public ::testing::Test {
 protected:
  // The log-in comes first because its own requests would otherwise remain in the record and break
  // the checks for an empty one. If the assertion fails, the test body does not run.
  void SetUp() override {
    ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath()));
    server.clearRequests();
  }

  // Method and listener must both match, so a POST to the token endpoint is not taken for a sign
  // request.
  bool signRequestPosted() const {
    for (const RecordedRequest& request : server.requests()) {
      if (request.method == QStringLiteral("POST") && request.listener == QStringLiteral("signing"))
        return true;
    }
    return false;
  }

  HostHome home;
  DevServer server;
  // Initialised from server, so it must stay declared after it.
  QByteArray config = server.configPath().toUtf8();
};

TEST_F(SignIdentificationTest, UnknownGuidFailsWithoutSigning) {
  LibraryText result;
  int code = -1;

  const int status =
      ZARN::sign_binary(config.constData(), "00000000-1111-2222-3333-444444444444", "", "", kData,
                        &kDataLength, result.out(), "app.bin", &kFileSize, &code);

  // The server answers 404 for a sign operation it does not know.
  EXPECT_EQ(1, status);
  EXPECT_EQ(0x00030000u, codeBits(code));
  EXPECT_TRUE(result.isNull());
  EXPECT_FALSE(signRequestPosted());
  // Shows that the failure came after a request, not from an early refusal of the arguments.
  EXPECT_FALSE(server.requests().empty()) << "the details query was not sent";
}

// The reply has status 200 and differs from the expected GUID only in letter case, so this pins an
// exact comparison. It needs a letter in kSha256.guid, since toUpper would otherwise change
// nothing.
TEST_F(SignIdentificationTest, DetailsForAGuidOfOtherLetterCaseAreRefused) {
  server.addFault(
      QJsonObject{{"kind", "status"},
                  {"method", "GET"},
                  {"path", server.signingPath(QStringLiteral("P1"))},
                  {"status", 200},
                  {"body", QJsonObject{{"name", kSha256.name},
                                       {"guid", QString::fromLatin1(kSha256.guid).toUpper()},
                                       {"payload_required", false},
                                       {"hashing_algorithm", "SHA256"}}}});
  LibraryText result;
  int code = -1;

  EXPECT_EQ(1, ZARN::sign_binary(config.constData(), kSha256.guid, "", "", kData, &kDataLength,
                                 result.out(), "app.bin", &kFileSize, &code));

  EXPECT_EQ(0xFFFF0001u, codeBits(code));
  EXPECT_TRUE(result.isNull());
  EXPECT_FALSE(signRequestPosted());
}

// The counterpart to the refusals: without it, their checks for a missing sign request would also
// pass if signing never posted at all.
TEST_F(SignIdentificationTest, MatchingDetailsLetTheSignRequestGoOut) {
  LibraryText result;
  int code = -1;

  EXPECT_EQ(0, ZARN::sign_binary(config.constData(), kSha256.guid, "", "", kData, &kDataLength,
                                 result.out(), "app.bin", &kFileSize, &code));

  EXPECT_EQ(0x00000002u, codeBits(code));
  EXPECT_FALSE(result.take().isEmpty());
  EXPECT_TRUE(signRequestPosted());
}

// Each flag that is set replaces one argument with null, while the others keep valid values, so
// the expected code belongs to that argument alone.
struct NullArgumentCase {
  const char* name;
  bool nullGuid, nullFileSize, nullData, nullLength;
  unsigned expectedCode;
};

// Inherits the logged-in fixture and adds only the parameter, so the cleared record applies to
// each case too.
class SignNullArgumentTest : public SignIdentificationTest,
                             public ::testing::WithParamInterface<NullArgumentCase> {};

TEST_P(SignNullArgumentTest, RefusedBeforeAnyRequest) {
  const NullArgumentCase& c = GetParam();
  LibraryText result;
  int code = -1;

  EXPECT_EQ(
      1, ZARN::sign_binary(config.constData(), c.nullGuid ? nullptr : kSha256.guid, "", "",
                           c.nullData ? nullptr : kData, c.nullLength ? nullptr : &kDataLength,
                           result.out(), "app.bin", c.nullFileSize ? nullptr : &kFileSize, &code));

  EXPECT_EQ(c.expectedCode, codeBits(code));
  EXPECT_TRUE(result.isNull());
  EXPECT_TRUE(server.requests().empty());
}

// In the Data case, for example, the data pointer is null but the length still points to 17, and
// 0x00010011 is expected. The case names become part of the test names, so they must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SignNullArgumentTest,
    ::testing::Values(NullArgumentCase{"Guid", true, false, false, false, 0x00010002u},
                      NullArgumentCase{"FileSize", false, true, false, false, 0x00010002u},
                      NullArgumentCase{"Data", false, false, true, false, 0x00010011u},
                      NullArgumentCase{"DataLength", false, false, false, true, 0x00010011u}),
    [](const ::testing::TestParamInfo<NullArgumentCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zarn::test
