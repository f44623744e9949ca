// A signature that does not verify against the key that came with it is
// never handed out as a signature: the call fails and the caller's result
// pointer keeps the value it had.
#include <gtest/gtest.h>

#include "completed_request_check.h"
#include "host_account.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

struct BadSignatureCase {
  const char* label;
  const char* fault;
  const char* mechanism;
};

void PrintTo(const BadSignatureCase& c, std::ostream* os) { *os << c.label; }

class BadSignature : public SigningSession,
                     public ::testing::WithParamInterface<BadSignatureCase> {};

TEST_P(BadSignature, FailsVerificationAndLeavesTheResultUntouched) {
  const BadSignatureCase& c = GetParam();
  server().faultOn("POST", "P1", {{"kind", c.fault}});
  const QByteArray data = releaseImage();
  const auto length = static_cast<unsigned int>(data.size());
  const unsigned int fileSize = 1024;
  char untouched[] = "host's own buffer";
  char* result = untouched;
  int code = 0;

  const int status =
      ZARN::sign_binary(config().constData(), devdata::kSha256.guid, c.mechanism, "SHA256",
                        reinterpret_cast<const unsigned char*>(data.constData()), &length, &result,
                        "firmware.bin", &fileSize, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(codeBits(code), 0x00010012u) << std::hex << code;
  EXPECT_EQ(result, untouched);
  EXPECT_EQ(signPosts(server()).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadSignature,
    ::testing::Values(BadSignatureCase{"CorruptPkcs1", "corrupt_signature", "RSA_PKCS"},
                      BadSignatureCase{"ForeignPkcs1", "foreign_signature", "RSA_PKCS"},
                      BadSignatureCase{"CorruptPss", "corrupt_signature", "RSA_PKCS_PSS"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace zarn::test
