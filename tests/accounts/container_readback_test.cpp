// Only a document that reads back replaces the container, and containers
// written before token replies were checked stay readable.
#include <gtest/gtest.h>

#include "container_fixture.h"
#include "core/constants.h"
#include "fake_platform.h"
#include "log_capture.h"
#include "platform/aes_gcm_protection.h"

namespace zarn::test {
namespace {

// Checks both ends of a container's life: a change whose result could not be read again must fail
// and leave the old bytes, and a token reply is cut down when stored and checked when handed out.
// The fixture starts with one account, "alice"; tests then plant records directly or swap the
// protection, and compare the file afterwards. This helper builds the nesting that breaks reading:
// depth 1 is an empty array, and depth 3 is [[[]]].
QJsonValue nestedArrays(int depth) {
  QJsonArray value;
  for (int i = 1; i < depth; ++i) {
    value = QJsonArray{value};
  }
  return value;
}

class ContainerReadBack : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    ASSERT_EQ(container->addAccount("alice"), Ok);
  }
};

TEST_F(ContainerReadBack, AWriteThatWouldNotReadBackLeavesTheFile) {
  const QByteArray before = fileBytes();
  // Root, account array, record and "auth" make 4 levels; 1022 arrays below them give 1026, over
  // the parser's limit of 1024.
  QJsonObject alice = record("alice");
  // Written below the root, the record and "zarn_accounts", this is past
  // what Qt's parser reads.
  alice.insert("auth", QJsonObject{{"x", nestedArrays(1022)}});
  LogCapture capture;

  EXPECT_EQ(GeneralError, container->updateAccount(alice));

  EXPECT_EQ(before, fileBytes());
  EXPECT_TRUE(capture.anyContains(QStringLiteral("would not read back")));
  EXPECT_EQ(QStringList{"alice"}, names());
  // An ordinary change on the same container still works, so the refused record was not kept in
  // memory.
  EXPECT_EQ(Ok, container->addAccount("bob"));
}

// Seals with the real backend, then spoils one byte: what it writes does not
// open again.
class SpoilingProtection : public DataProtection {
 public:
  int protect(const QByteArray& plain, QByteArray& out) override {
    const int error = real_.protect(plain, out);
    if (error == 0 && !out.isEmpty()) {
      // Flipping one bit always changes the byte, and the result is still reported as success, so
      // only opening the sealed bytes again can reveal the damage.
      out[out.size() - 1] = static_cast<char>(out.at(out.size() - 1) ^ 0x01);
    }
    return error;
  }
  int unprotect(const QByteArray& in, QByteArray& out) override { return real_.unprotect(in, out); }

 private:
  AesGcmProtection real_;
};

TEST_F(ContainerReadBack, SealedBytesThatWouldNotOpenLeaveTheFile) {
  const QByteArray before = fileBytes();
  LogCapture capture;
  {
    SpoilingProtection spoiling;
    // Declared after the object it points to, so it goes first when the block ends.
    ScopedProtection scoped(&spoiling);

    EXPECT_EQ(GeneralError, container->addAccount("bob"));
  }

  EXPECT_EQ(before, fileBytes());
  EXPECT_TRUE(capture.anyContains(QStringLiteral("would not read back")));
  EXPECT_EQ(QStringList{"alice"}, names());
}

TEST_F(ContainerReadBack, ADeeplyNestedTokenReplyLeavesAContainerThatReads) {
  // The object plus 1022 arrays is 1023 levels, so the reply itself still parses; stored whole
  // under a record it would reach 1026.
  const QByteArray reply = R"({"access_token":"tok-1","token_type":"Bearer","x":)" +
                           QByteArray(1022, '[') + QByteArray(1022, ']') + "}";

  ASSERT_EQ(Ok, container->storeTokenData("alice", QString::fromLatin1(reply)));

  EXPECT_EQ(QJsonObject({{"access_token", "tok-1"}, {"token_type", "Bearer"}}),
            record("alice").value("auth").toObject());
  EXPECT_EQ("tok-1", container->accessToken("alice"));
  EXPECT_EQ(Ok, container->addAccount("bob"));
  // The brackets alone take 2044 bytes, so a file this small cannot hold them.
  EXPECT_LT(fileBytes().size(), 1024);
}

TEST_F(ContainerReadBack, AWholeReplyStoredByAnEarlierVersionStillServesItsToken) {
  QJsonObject alice = record("alice");
  alice.insert("auth", QJsonObject{{"access_token", "tok-old"},
                                   {"token_type", "Bearer"},
                                   {"refresh_token", "r"},
                                   {"expires_in", 3600},
                                   {"extra", QJsonObject{{"a", QJsonArray{1, 2}}}}});
  writeAccounts({alice});

  EXPECT_EQ("tok-old", container->accessToken("alice"));
  ASSERT_EQ(Ok, container->storeTokenData(
                    "alice", R"({"access_token":"tok-new","token_type":"Bearer","x":[1]})"));
  // The new token replaces the old "auth" object rather than merging into it: "refresh_token",
  // "expires_in" and "extra" are gone too.
  EXPECT_EQ(QJsonObject({{"access_token", "tok-new"}, {"token_type", "Bearer"}}),
            record("alice").value("auth").toObject());
}

TEST_F(ContainerReadBack, AStoredTokenThatCannotStandInAHeaderIsNotHandedOut) {
  QJsonObject alice = record("alice");
  alice.insert("auth",
               QJsonObject{{"access_token", "tok\r\nX-Injected: yes"}, {"token_type", "Bearer"}});
  // Planted without storeTokenData, so the check made on reading has to refuse the line break,
  // which would end the header and begin another.
  writeAccounts({alice});
  LogCapture capture;

  EXPECT_EQ(QString::fromLatin1(kInternalErrorString), container->accessToken("alice"));

  EXPECT_TRUE(capture.anyContains(QStringLiteral("is not a bearer token")));
  // The warning must not quote the refused token.
  EXPECT_FALSE(capture.anyContains(QStringLiteral("X-Injected")));
}

}  // namespace
}  // namespace zarn::test
