// Hash mode: the library hashes the data itself, sends only the digest, and
// hands back a signature that verifies against the key in the result.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "completed_request_check.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

// Sends the release image through signBinary with various hash names and mechanisms, then checks
// the recorded sign post and the returned result against each other. The expected digest is
// computed apart from the library by digestOf, and the signature is verified with the key that
// came back in the result. The mechanism name decides the padding the signature must verify under,
// and null or empty names must act like "RSA_PKCS" and "SHA256". Names the server does not know
// have to end in a failed call.
struct HashCase {
  const char* label;
  devdata::SignOp operation;
  // Used three ways: passed to the library, given to digestOf for the expected value, and expected
  // back as "hash_type".
  const char* hashName;
  int digestSize;
};

void PrintTo(const HashCase& c, std::ostream* os) { *os << c.label; }

class HashModeSigning : public SigningSession, public ::testing::WithParamInterface<HashCase> {};

TEST_P(HashModeSigning, SendsOnlyTheDigestAndReturnsAVerifiableSignature) {
  const HashCase& c = GetParam();
  const QByteArray data = releaseImage();

  // The file name and size are left out and take the defaults of SignInput, "firmware.bin" and
  // 1024.
  const SignOutcome outcome =
      signBinary(config(), {c.operation.guid, "RSA_PKCS", c.hashName, data});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  ASSERT_TRUE(outcome.handedOut);

  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  const QJsonObject input = postedInput(posts.front());
  const QByteArray digest = digestOf(c.hashName, data);
  // Checks the test's own helper before its output serves as the expected value: for "SHA384", for
  // instance, it must give 48 bytes.
  ASSERT_EQ(digest.size(), c.digestSize);
  EXPECT_EQ(input.value(QLatin1String("hash")).toString(), QString::fromLatin1(digest.toBase64()));
  EXPECT_EQ(input.value(QLatin1String("hash_type")).toString(), QLatin1String(c.hashName));
  EXPECT_FALSE(input.contains(QLatin1String("payload")));
  // The data itself never leaves the host, in no encoding.
  EXPECT_FALSE(posts.front().body.contains(data.toBase64()));
  // The first 16 raw bytes stand for an unencoded copy, so a copy cut short after them would be
  // noticed too.
  EXPECT_FALSE(posts.front().body.contains(data.left(16)));

  expectServedKeyAndValidSignature(outcome, RsaPadding::Pkcs1v15, c.hashName, data);
}

// The last row repeats SHA256 with another operation: the digest stays at 32 bytes whichever
// operation signs it.
INSTANTIATE_TEST_SUITE_P(
    Digests, HashModeSigning,
    ::testing::Values(HashCase{"Sha256", devdata::kSha256, "SHA256", 32},
                      HashCase{"Sha384", devdata::kSha384, "SHA384", 48},
                      HashCase{"Sha512", devdata::kSha512, "SHA512", 64},
                      HashCase{"Sha256Rsa3072", devdata::kRsa3072, "SHA256", 32}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

struct DefaultCase {
  const char* label;
  const char* mechanism;
  const char* hashName;
};

void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.label; }

class DefaultMechanismAndHash : public SigningSession,
                                public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(DefaultMechanismAndHash, SignWithRsaPkcsOverSha256) {
  const QByteArray data = releaseImage();

  // Null and empty strings are separate rows because they reach the library as different
  // arguments, yet both must end in the same request.
  const SignOutcome outcome = signBinary(
      config(), {devdata::kSha256.guid, GetParam().mechanism, GetParam().hashName, data});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  const QJsonObject input = postedInput(posts.front());
  // Comparing whole QJsonValues also fails when the member is missing or not a string; toString()
  // would turn both into an empty string.
  EXPECT_EQ(input.value(QLatin1String("mechanism_type")), QJsonValue(QStringLiteral("RSA_PKCS")));
  EXPECT_EQ(input.value(QLatin1String("hash_type")).toString(), QStringLiteral("SHA256"));
  EXPECT_EQ(base64Member(input, "hash"), digestOf("SHA256", data));
  expectServedKeyAndValidSignature(outcome, RsaPadding::Pkcs1v15, "SHA256", data);
}

INSTANTIATE_TEST_SUITE_P(NullOrEmpty, DefaultMechanismAndHash,
                         ::testing::Values(DefaultCase{"Null", nullptr, nullptr},
                                           DefaultCase{"Empty", "", ""}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// The parameter is the mechanism name itself, so the same text is passed in and expected in the
// post.
class PssMechanism : public SigningSession, public ::testing::WithParamInterface<const char*> {};

// Every mechanism other than exactly "RSA_PKCS" is verified as a PSS signature
// over SHA-256.
TEST_P(PssMechanism, IsSentAsGivenAndVerifiedAsPss) {
  const QByteArray data = releaseImage();

  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, GetParam(), "SHA256", data});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(postedInput(posts.front()).value(QLatin1String("mechanism_type")),
            QJsonValue(QLatin1String(GetParam())));
  expectServedKeyAndValidSignature(outcome, RsaPadding::Pss, "SHA256", data);

  // Verifying as PSS is only half the proof, as a check that ignored the padding would accept the
  // signature either way. The same signature therefore has to fail under PKCS #1 v1.5, with the
  // key taken from the result.
  const PkeyPtr key = keyFromPkcs1Der(
      base64Member(outcome.document().value(QLatin1String("public_key")).toObject(), "value"));
  // Without a key the check below could come out false for the wrong reason and the test would
  // still pass.
  ASSERT_TRUE(key);
  EXPECT_FALSE(signatureVerifies(key.get(), RsaPadding::Pkcs1v15, "SHA256", data,
                                 base64Member(outcome.request(), "signature")));
}

// The fixed name works for a single value only; a second mechanism would need a name of its own,
// as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Mechanisms, PssMechanism, ::testing::Values("RSA_PKCS_PSS"),
                         [](const auto&) { return std::string("RsaPkcsPss"); });

class UnknownMechanism : public SigningSession,
                         public ::testing::WithParamInterface<const char*> {};

// The library passes a mechanism name on as given; a server that does not know
// it refuses the request, and the call fails without a signature instead of
// signing under some other scheme.
TEST_P(UnknownMechanism, IsSentAsGivenAndTheRefusalFailsTheCall) {
  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, GetParam(), "SHA256", releaseImage()});

  EXPECT_EQ(outcome.status, 1);
  // The server's 400 is a communication error, not a signature of any kind.
  EXPECT_EQ(outcome.code, 0x00030000u) << std::hex << outcome.code;
  // Looks at the text itself, so a signature that slipped into the result of a failed call would
  // show.
  EXPECT_FALSE(outcome.text.contains("signature")) << outcome.text.constData();
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  // The post must hold the caller's spelling: "rsa_pkcs" may not be corrected to "RSA_PKCS" on the
  // way.
  EXPECT_EQ(postedInput(posts.front()).value(QLatin1String("mechanism_type")),
            QJsonValue(QLatin1String(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, UnknownMechanism, ::testing::Values("rsa_pkcs", "RSA_PKSC"),
                         [](const auto& param_info) {
                           // Names go by position: index 0 is the lower-case value and any other
                           // index is "Misspelt". Reordering the values would mislabel them, and a
                           // third would produce a duplicate name.
                           return std::string(param_info.index == 0 ? "LowerCaseRsaPkcs"
                                                                    : "Misspelt");
                         });

}  // namespace
}  // namespace zarn::test
