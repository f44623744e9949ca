// Signing a digest that the caller computed (zarn_sign_digest): the digest is
// sent as the hash, the data never reaches the library, and the signature
// that comes back verifies over the data the digest was made of.
#include <gtest/gtest.h>

#include <string>

#include "completed_request_check.h"
#include "rsa_check.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

// Runs zarn_sign_digest through signDigestC and compares two views of each call: the outcome the
// caller gets and the requests the server recorded. Accepted digests come from a table in which
// each row pairs an operation with a mechanism and hash name. Refused ones are told apart by how
// far the call got: no request at all, a request but no sign post, or one sign post whose returned
// signature is then rejected. The error text is read right after the call it belongs to.
struct DigestCase {
  const char* label;
  devdata::SignOp operation;
  const char* mechanism;
  const char* hashName;  // as passed; null means the default
  // The algorithm the test hashes with and expects in "hash_type". It stays set when hashName is
  // null: the default row passes null and still expects "SHA256".
  const char* digestName;
  RsaPadding padding;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the struct. Without it a failing row is printed as raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.label; }

class DigestSigning : public SigningSession, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DigestSigning, SendsTheCallersDigestAndVerifiesOverTheData) {
  const DigestCase& c = GetParam();
  const QByteArray data = releaseImage();
  const QByteArray digest = digestOf(c.digestName, data);

  // The empty braces hold the place of the data field, so that the file name and size after them
  // land in their own members.
  const SignOutcome outcome = signDigestC(
      config(), {c.operation.guid, c.mechanism, c.hashName, {}, "image.bin", 4096}, digest);

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  // Fatal, because the checks below read the result text, which is filled only when a result was
  // handed out.
  ASSERT_TRUE(outcome.handedOut);
  const auto posts = signPosts(server());
  // Fatal as well: front() on an empty vector is undefined behaviour.
  ASSERT_EQ(posts.size(), 1u);
  const QJsonObject input = postedInput(posts.front());
  EXPECT_EQ(input.value(QLatin1String("hash")).toString(), QString::fromLatin1(digest.toBase64()));
  EXPECT_EQ(input.value(QLatin1String("hash_type")).toString(), QLatin1String(c.digestName));
  EXPECT_FALSE(input.contains(QLatin1String("payload")));
  EXPECT_EQ(outcome.request().value(QLatin1String("file_name")).toString(),
            QStringLiteral("image.bin"));
  // The library got only the digest, yet the check runs over the data. It passes only if the
  // digest was signed as it stands; a digest hashed a second time would not verify.
  expectServedKeyAndValidSignature(outcome, c.padding, c.digestName, data);
  // After a success the error text is an empty string and not a null pointer; EXPECT_STREQ tells
  // the two apart.
  EXPECT_STREQ(zarn_last_error(), "");
}

// The label becomes the end of the test name, so it has to be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Digests, DigestSigning,
    ::testing::Values(DigestCase{"Sha256", devdata::kSha256, "RSA_PKCS", "SHA256", "SHA256",
                                 RsaPadding::Pkcs1v15},
                      DigestCase{"Sha384", devdata::kSha384, "RSA_PKCS", "SHA384", "SHA384",
                                 RsaPadding::Pkcs1v15},
                      DigestCase{"Sha512", devdata::kSha512, "RSA_PKCS", "SHA512", "SHA512",
                                 RsaPadding::Pkcs1v15},
                      DigestCase{"DefaultsToRsaPkcsSha256", devdata::kSha256, nullptr, nullptr,
                                 "SHA256", RsaPadding::Pkcs1v15},
                      DigestCase{"PssSha256", devdata::kSha256, "RSA_PKCS_PSS", "SHA256", "SHA256",
                                 RsaPadding::Pss}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

struct RefusedCase {
  const char* label;
  const char* hashName;
  int digestBytes;  // -1: a null digest pointer
  unsigned code;
  const char* cause;  // part of zarn_last_error()
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class RefusedDigest : public SigningSession, public ::testing::WithParamInterface<RefusedCase> {};

// A digest that cannot be what it claims to be never leaves the host: no
// request at all is sent for it.
TEST_P(RefusedDigest, FailsBeforeAnyRequest) {
  const RefusedCase& c = GetParam();
  // The expected errors depend on length and name alone, so one repeated byte will do as content.
  // A default-constructed QByteArray is null, which isNull() tells apart from an array that is
  // merely empty.
  const QByteArray digest =
      c.digestBytes < 0 ? QByteArray() : QByteArray(c.digestBytes, static_cast<char>(0x5a));

  const SignOutcome outcome =
      signDigestC(config(), {devdata::kSha256.guid, "RSA_PKCS", c.hashName, {}}, digest);

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, c.code) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  // Stricter than an empty signPosts(): even asking for the sign operation would fail this.
  EXPECT_TRUE(server().requests().empty());
  EXPECT_NE(std::string(zarn_last_error()).find(c.cause), std::string::npos) << zarn_last_error();
}

// An empty name counts as SHA256, so 64 bytes are measured against 32 and the message names
// SHA256. The MD5 row has the right 16 bytes for that algorithm, so it is the name that is refused
// and not the length.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedDigest,
    ::testing::Values(RefusedCase{"OneByteShort", "SHA256", 31, ZARN_CODE_INVALID_INPUT,
                                  "A \"SHA256\" digest has 32 bytes, not 31"},
                      RefusedCase{"Sha256DigestNamedSha384", "SHA384", 32, ZARN_CODE_INVALID_INPUT,
                                  "A \"SHA384\" digest has 48 bytes, not 32"},
                      RefusedCase{"DefaultHashWithSha512Digest", "", 64, ZARN_CODE_INVALID_INPUT,
                                  "A \"SHA256\" digest has 32 bytes, not 64"},
                      RefusedCase{"UnknownAlgorithm", "MD5", 16, ZARN_CODE_INVALID_INPUT,
                                  "Unknown hash algorithm for a digest: \"MD5\""},
                      RefusedCase{"NullDigest", "SHA256", -1, 0x00010011u,
                                  "The input data pointer is NULL"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

using DigestForPayloadOperation = SigningSession;

// Only the server knows that the operation wants the payload: the call asks
// for the operation, then refuses before posting.
TEST_F(DigestForPayloadOperation, IsRefusedBeforeTheSignRequest) {
  const QByteArray digest = digestOf("SHA256", releaseImage());

  // A SHA256 digest of the proper 32 bytes passes the local checks, which leaves the operation's
  // own demand as the reason for the refusal.
  const SignOutcome outcome =
      signDigestC(config(), {devdata::kPayload.guid, "RSA_PKCS", "SHA256", {}}, digest);

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_INVALID_INPUT) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  EXPECT_FALSE(server().requests().empty());
  EXPECT_TRUE(signPosts(server()).empty());
  EXPECT_NE(std::string(zarn_last_error()).find("requires the payload"), std::string::npos)
      << zarn_last_error();
}

using DigestVerification = SigningSession;

TEST_F(DigestVerification, CorruptSignatureFailsAgainstTheDigest) {
  // Has to be set before the call, since it changes how the server answers the sign post.
  server().faultOn("POST", "P1", {{"kind", "corrupt_signature"}});
  const SignOutcome outcome =
      signDigestC(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", {}},
                  digestOf("SHA256", releaseImage()));

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, 0x00010012u) << std::hex << outcome.code;
  EXPECT_FALSE(outcome.handedOut);
  // The post did go out, so the failure comes from checking the reply and not from an earlier
  // refusal.
  EXPECT_EQ(signPosts(server()).size(), 1u);
}

}  // namespace
}  // namespace zarn::test
