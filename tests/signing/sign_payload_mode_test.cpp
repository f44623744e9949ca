// Payload mode: the sign operation wants the data itself, so the data goes
// to the server in Base64 and no digest is sent.
#include <gtest/gtest.h>

#include "completed_request_check.h"
#include "sign_call.h"
#include "signing_session.h"

namespace zarn::test {
namespace {

using PayloadModeSigning = SigningSession;

TEST_F(PayloadModeSigning, SendsTheDataAndNoHash) {
  const QByteArray data = releaseImage();

  // A hash name is given, yet a payload operation sends no "hash_type".
  const SignOutcome outcome =
      signBinary(config(), {devdata::kPayload.guid, "RSA_PKCS", "SHA256", data});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, 0x00000002u) << std::hex << outcome.code;
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  const QJsonObject input = postedInput(posts.front());
  EXPECT_EQ(input.value(QLatin1String("payload")).toString(), QString::fromLatin1(data.toBase64()));
  EXPECT_FALSE(input.contains(QLatin1String("hash")));
  EXPECT_FALSE(input.contains(QLatin1String("hash_type")));
  // The server signs the SHA-256 of the payload, its operation's algorithm.
  expectServedKeyAndValidSignature(outcome, RsaPadding::Pkcs1v15, "SHA256", data);
}

}  // namespace
}  // namespace zarn::test
