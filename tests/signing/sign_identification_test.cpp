// How ZARN::sign_binary finds its sign operation, and the arguments it
// refuses before anything is signed: no failure may post a sign request,
// and most are refused before the server is asked anything at all.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "completed_request_check.h"
#include "host_account.h"
#include "library_text.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

constexpr char kUnknownGuid[] = "00000000-1111-2222-3333-444444444444";

struct RefusalCase {
  const char* name;
  const char* guid = devdata::kSha256.guid;
  const char* mechanism = "";
  const char* hashName = "";
  bool nullData = false;
  bool nullLength = false;
  bool nullFileSize = false;
  // The details of the sign operation that the server answers with, instead
  // of its own; empty for the server's.
  QJsonObject details;
  unsigned code = 0;
  bool serverAsked = false;  // the details were asked for (nothing was posted either way)
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

RefusalCase refusal(const char* name, unsigned code) {
  RefusalCase c;
  c.name = name;
  c.code = code;
  return c;
}

class SignRefusal : public SigningSession, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SignRefusal, FailsWithoutASignRequest) {
  const RefusalCase& c = GetParam();
  if (!c.details.isEmpty()) {
    server().answerNext("GET", "P1", c.details);
  }
  const QByteArray data = releaseImage();
  const auto length = static_cast<unsigned int>(data.size());
  const unsigned int fileSize = 4096;
  LibraryText result;
  int code = -1;

  const int status = ZARN::sign_binary(
      config().constData(), c.guid, c.mechanism, c.hashName,
      c.nullData ? nullptr : reinterpret_cast<const unsigned char*>(data.constData()),
      c.nullLength ? nullptr : &length, result.out(), "app.bin",
      c.nullFileSize ? nullptr : &fileSize, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(codeBits(code), c.code) << std::hex << codeBits(code);
  EXPECT_TRUE(result.isNull());
  EXPECT_TRUE(signPosts(server()).empty());
  EXPECT_EQ(!server().requests().empty(), c.serverAsked);
}

RefusalCase otherLetterCase() {
  RefusalCase c = refusal("DetailsOfAGuidInOtherLetterCase", 0xFFFF0001u);
  c.details = QJsonObject{{"name", devdata::kSha256.name},
                          {"guid", QString::fromLatin1(devdata::kSha256.guid).toUpper()},
                          {"payload_required", false},
                          {"hashing_algorithm", "SHA256"}};
  c.serverAsked = true;
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignRefusal,
    ::testing::Values(
        [] {
          RefusalCase c = refusal("NullGuid", 0x00010002u);
          c.guid = nullptr;
          return c;
        }(),
        [] {
          RefusalCase c = refusal("NullFileSize", 0x00010002u);
          c.nullFileSize = true;
          return c;
        }(),
        [] {
          RefusalCase c = refusal("NullData", 0x00010011u);
          c.nullData = true;
          return c;
        }(),
        [] {
          RefusalCase c = refusal("NullLength", 0x00010011u);
          c.nullLength = true;
          return c;
        }(),
        [] {
          RefusalCase c = refusal("NullDataAndLength", 0x00010011u);
          c.nullData = true;
          c.nullLength = true;
          return c;
        }(),
        [] {
          RefusalCase c = refusal("NullDataWithMechanismAndHash", 0x00010011u);
          c.mechanism = "RSA_PKCS";
          c.hashName = "SHA256";
          c.nullData = true;
          return c;
        }(),
        // Hash names are matched exactly: "sha256" is not a name the library knows.
        [] {
          RefusalCase c = refusal("LowerCaseHashName", 0xFFFF0003u);
          c.mechanism = "RSA_PKCS";
          c.hashName = "sha256";
          c.serverAsked = true;
          return c;
        }(),
        // The server answers 404 for a sign operation it does not know.
        [] {
          RefusalCase c = refusal("UnknownGuid", 0x00030000u);
          c.guid = kUnknownGuid;
          c.serverAsked = true;
          return c;
        }(),
        otherLetterCase()),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zarn::test
