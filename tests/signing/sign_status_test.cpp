// The states of a sign request as the server reports them: pending requests
// are handed out for a later look-up by id, failed and unreadable ones fail.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "completed_request_check.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using PendingRequest = SigningSession;

// Follows one request through its whole life: submitted, looked up while still pending, then
// looked up once more when it is resolved.
TEST_F(PendingRequest, IsHandedOutAndCompletesWhenFetchedById) {
  const QByteArray data = releaseImage();

  const SignOutcome pending =
      signBinary(config(), {devdata::kAsync.guid, "RSA_PKCS", "SHA256", data});

  // Status 2 is neither the 0 of a finished signature nor the 1 of a failure, so a caller has to
  // treat it as a case of its own.
  EXPECT_EQ(pending.status, 2);
  EXPECT_EQ(pending.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << pending.code;
  ASSERT_TRUE(pending.handedOut);
  EXPECT_EQ(pending.request().value(QLatin1String("status")).toString(), QStringLiteral("pending"));
  EXPECT_FALSE(pending.document().contains(QLatin1String("public_key")));
  const QByteArray id = pending.request().value(QLatin1String("id")).toString().toLatin1();
  // Every look-up below depends on this id, so going on without one would only produce misleading
  // failures.
  ASSERT_FALSE(id.isEmpty()) << pending.text.constData();

  // The count has to match the server's exactly. If the constant were 2, polls 0 and 1 would still
  // be pending and the third look-up, after the loop, would be the resolved one; an extra look-up
  // in between would shift that.
  for (int poll = 0; poll < devdata::kAsyncPendingPolls; ++poll) {
    const SignOutcome still = fetchRequestId(config(), id);
    EXPECT_EQ(still.status, 2) << "poll " << poll;
    EXPECT_EQ(still.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << still.code;
    EXPECT_FALSE(still.document().contains(QLatin1String("public_key")));
  }

  const SignOutcome resolved = fetchRequestId(config(), id);
  EXPECT_EQ(resolved.status, 0);
  EXPECT_EQ(resolved.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << resolved.code;
  EXPECT_EQ(resolved.request().value(QLatin1String("status")).toString(),
            QStringLiteral("resolved"));
  EXPECT_EQ(resolved.request().value(QLatin1String("id")).toString().toLatin1(), id);
  // The look-ups pass only the id, so this also shows that the signature fetched later belongs to
  // the data submitted at the start.
  expectServedKeyAndValidSignature(resolved, RsaPadding::Pkcs1v15, "SHA256", data);
  // One sign request only; the look-ups went to the request by its id.
  EXPECT_EQ(signPosts(server()).size(), 1u);
}

// "initialized" is as unfinished as "pending": handed out, nothing signed yet.
TEST_F(PendingRequest, InitializedIsReportedAsAsynchronous) {
  const QJsonObject reply{
      {"sign_request", QJsonObject{{"id", "r-init"}, {"status", "initialized"}}}};
  // Replaces the server's answer to the next post, so an operation that otherwise signs at once
  // comes back unfinished.
  server().answerNext("POST", "P1", reply);

  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", releaseImage()});

  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << outcome.code;
  // The whole object is compared: the request must reach the caller with no member added, lost or
  // changed.
  EXPECT_EQ(outcome.request(), reply.value(QLatin1String("sign_request")).toObject());
  EXPECT_FALSE(outcome.document().contains(QLatin1String("public_key")));
}

using ResolvedRequest = SigningSession;

// A server may answer with the request object itself instead of wrapping it
// in "sign_request"; its signature is taken and verified all the same.
TEST_F(ResolvedRequest, BareRequestObjectIsReadLikeAWrappedOne) {
  const QByteArray data = releaseImage();
  // The first call obtains a genuine signed request to replay. Both calls must sign the same data,
  // because the replayed signature is verified against the data of the second.
  const SignOutcome wrapped =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", data});
  ASSERT_EQ(wrapped.status, 0) << std::hex << wrapped.code;
  // request() returns the object without its "sign_request" wrapper, which is just the bare form
  // to be tested.
  server().answerNext("POST", "P1", wrapped.request());

  const SignOutcome bare =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", data});

  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << bare.code;
  // The same key in both results shows that the bare reply's key members were read as well.
  EXPECT_EQ(bare.document().value(QLatin1String("public_key")),
            wrapped.document().value(QLatin1String("public_key")));
}

// carol may sign nothing: the server refuses her sign requests.
class FailedRequest : public SigningSession {
 protected:
  // Hands another account to the base fixture; the other fixtures here use its default.
  FailedRequest() : SigningSession(devdata::kCarol, devdata::kCarolPassword) {}
};

TEST_F(FailedRequest, UserWithoutSignersFailsWithTheServersMessage) {
  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", releaseImage()});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNING_FAILED) << std::hex << outcome.code;
  // One post was recorded, so the refusal is the server's answer and not a local check.
  EXPECT_EQ(signPosts(server()).size(), 1u);
  EXPECT_TRUE(newLogText().contains(
      QLatin1String("Signing failed. \"The user is not a signer of this sign operation\"")));
}

TEST_F(FailedRequest, WithoutMessageStillFails) {
  // Removes "message" from the server's reply, so that the failure arrives with no reason given.
  server().faultOn("POST", "P1", {{"kind", "drop_member"}, {"member", "message"}});

  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", releaseImage()});

  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNING_FAILED) << std::hex << outcome.code;
  // A missing message is logged as an empty quoted text, and the call still ends with the same
  // code as a refusal that has one.
  EXPECT_TRUE(newLogText().contains(QLatin1String("Signing failed. \"\"")));
}

// The body is JSON text that replaces the server's reply; it has to parse to an object with at
// least one member.
struct CraftedReplyCase {
  const char* label;
  const char* body;
};

void PrintTo(const CraftedReplyCase& c, std::ostream* os) { *os << c.label; }

class UnreadableStatus : public SigningSession,
                         public ::testing::WithParamInterface<CraftedReplyCase> {};

TEST_P(UnreadableStatus, IsAnInvalidServerResponse) {
  const QJsonObject body = QJsonDocument::fromJson(GetParam().body).object();
  // Malformed JSON parses to an empty object, so a typing error in a row stops here and does not
  // pass for the case it was meant to be.
  ASSERT_FALSE(body.isEmpty());
  server().answerNext("POST", "P1", body);

  const SignOutcome outcome =
      signBinary(config(), {devdata::kSha256.guid, "RSA_PKCS", "SHA256", releaseImage()});

  EXPECT_EQ(outcome.status, 1);
  // A status that cannot be read has its own code, apart from ZARN_CODE_SIGNING_FAILED for
  // requests the server reports as failed.
  EXPECT_EQ(outcome.code, ZARN_CODE_INVALID_SERVER_RESPONSE) << std::hex << outcome.code;
  // Exactly one post: an unreadable reply must not make the library submit the request again.
  EXPECT_EQ(signPosts(server()).size(), 1u);
}

// A "Resolved" reply carries a genuine-looking key and signature: it must
// still not count as completed.
INSTANTIATE_TEST_SUITE_P(
    Replies, UnreadableStatus,
    ::testing::Values(CraftedReplyCase{"UnknownStatus",
                                       R"({"sign_request": {"id": "r-1", "status": "cancelled"}})"},
                      CraftedReplyCase{"CapitalisedResolved",
                                       R"({"sign_request": {"id": "r-2", "status": "Resolved",
                             "signature": "AAAA", "modulus": "AQAB", "exponent": "AQAB"}})"},
                      CraftedReplyCase{"NoStatus", R"({"sign_request": {"id": "r-3"}})"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace zarn::test
