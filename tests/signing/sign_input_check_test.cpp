// Inputs the library refuses before anything is signed.
#include <gtest/gtest.h>

#include "completed_request_check.h"
#include "host_account.h"
#include "library_text.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

// Gives the signing call null pointers or a hash name in the wrong case, and checks that it fails,
// hands out no result and posts no sign request. The null cases call ZARN::sign_binary directly,
// because SignInput has no separate length that could be null. The hash name case goes through
// signBinary.
struct NullPointerCase {
  const char* label;
  bool nullData;
  bool nullLength;
};

void PrintTo(const NullPointerCase& c, std::ostream* os) { *os << c.label; }

class NullSignableData : public SigningSession,
                         public ::testing::WithParamInterface<NullPointerCase> {};

TEST_P(NullSignableData, FailsWithNothingSent) {
  const QByteArray data = releaseImage();
  const auto length = static_cast<unsigned int>(data.size());
  const unsigned int fileSize = 1024;
  LibraryText result;
  // Starts at 0, which differs from the expected code, so a call that never writes it fails the
  // test.
  int code = 0;

  const int status = ZARN::sign_binary(
      config().constData(), devdata::kSha256.guid, "RSA_PKCS", "SHA256",
      GetParam().nullData ? nullptr : reinterpret_cast<const unsigned char*>(data.constData()),
      GetParam().nullLength ? nullptr : &length, result.out(), "firmware.bin", &fileSize, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(codeBits(code), 0x00010011u) << std::hex << code;
  EXPECT_TRUE(result.isNull());
  // Covers every request and not just sign posts: the pointers are refused before the operation is
  // looked up.
  EXPECT_TRUE(server().requests().empty());
}

// Each pointer is null once on its own, so a check of only one of them would be caught.
INSTANTIATE_TEST_SUITE_P(Pointers, NullSignableData,
                         ::testing::Values(NullPointerCase{"Data", true, false},
                                           NullPointerCase{"Length", false, true},
                                           NullPointerCase{"Both", true, true}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

using HashName = SigningSession;

// Hash names are matched exactly: "sha256" is not a name the library knows.
TEST_F(HashName, LowerCaseInHashModeFailsWithoutASignRequest) {
  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "sha256", releaseImage()});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, 0xFFFF0003u) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  // Rules out sign posts only, since the operation's details may already have been asked for.
  EXPECT_TRUE(signPosts(server()).empty());
}

}  // namespace
}  // namespace zarn::test
