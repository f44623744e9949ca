/*
 * Tests how the text of a failed call is put together for the calling thread. A call runs from
 * beginCallError, which clears the earlier text, to finishCall, whose return code decides whether
 * a text is kept; lastError then reads the result. The first error line supplies the cause, the
 * code's own message stands in when there is none, and a server message may follow.
 */
#include "logging/call_error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/return_code.h"
#include "log_capture.h"

namespace zarn {
namespace {

std::string lastError() { return log::lastCallError(); }

TEST(CallError, FirstErrorLineOfAFailedCallIsItsCause) {
  test::LogCapture capture;
  log::beginCallError();
  ZLOG_WARN() << "A warning is no cause";
  // A QString is streamed in quotes with a space before it, hence the quoted MD5 in the expected
  // text.
  ZLOG_ERROR() << "Unknown hash algorithm:" << QStringLiteral("MD5");
  ZLOG_ERROR() << "A later line";
  ZLOG_FATAL() << "Nor a fatal one after it";
  finishCall(nullptr, InternalError);
  EXPECT_EQ(lastError(), "Unknown hash algorithm: \"MD5\"");
}

TEST(CallError, SuccessLeavesNothingAndTheNextCallStartsAfresh) {
  test::LogCapture capture;
  log::beginCallError();
  ZLOG_ERROR() << "Recovered from";
  // SignedSynchronously counts as success, so the error line logged before it is dropped.
  finishCall(nullptr, SignedSynchronously);
  EXPECT_EQ(lastError(), "");

  log::beginCallError();
  ZLOG_ERROR() << "First";
  finishCall(nullptr, CommunicationError);
  EXPECT_EQ(lastError(), "First");
  log::beginCallError();
  EXPECT_EQ(lastError(), "") << "the text lasts until the thread's next call";
  finishCall(nullptr, SignedAsynchronously);
  EXPECT_EQ(lastError(), "");
}

TEST(CallError, WithoutAnErrorLineTheCodeMessageStandsIn) {
  test::LogCapture capture;
  log::beginCallError();
  ZLOG_WARN() << "Server returned: 401";
  finishCall(nullptr, AuthenticationNeeded);
  EXPECT_EQ(lastError(), "Authentication needed");
  log::beginCallError();
  finishCall(nullptr, AllocationFailed);
  EXPECT_EQ(lastError(), "General signing error");
}

// A host that turned the log off still learns the cause, and the line goes
// nowhere else.
TEST(CallError, ErrorLineIsKeptWhenTheLevelSuppressesIt) {
  // Error lines are suppressed at both Off and Fatal, so the cause has to be kept independently of
  // the level filter.
  for (log::Level level : {log::Level::Off, log::Level::Fatal}) {
    test::LogCapture capture(level);
    log::beginCallError();
    ZLOG_ERROR() << "Configuration value for" << QStringLiteral("SERVER_CERT") << "is missing!";
    finishCall(nullptr, InvalidConfiguration);
    EXPECT_EQ(lastError(), "Configuration value for \"SERVER_CERT\" is missing!");
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join('\n').toStdString();
  }
}

// Neither line counts: the first comes before beginCallError and the second after finishCall, so
// the code's message is used.
TEST(CallError, ErrorLinesOutsideACallAreNotKept) {
  test::LogCapture capture;
  ZLOG_ERROR() << "Before any call";
  log::beginCallError();
  finishCall(nullptr, InternalError);
  ZLOG_ERROR() << "After the call";
  EXPECT_EQ(lastError(), "Internal error in signing library. See log for details.");
}

struct ServerMessageCase {
  const char* name;
  const char* line;
  const char* message;
  const char* expected;
};

void PrintTo(const ServerMessageCase& c, std::ostream* os) { *os << c.name; }

class CallErrorServerMessage : public ::testing::TestWithParam<ServerMessageCase> {};

// The message is joined with "; server message: " only if it is not empty and the line does not
// already contain it.
TEST_P(CallErrorServerMessage, IsAddedUnlessTheLineQuotesIt) {
  const ServerMessageCase& c = GetParam();
  test::LogCapture capture;
  log::beginCallError();
  ZLOG_ERROR() << c.line;
  log::noteServerMessage(QString::fromUtf8(c.message));
  finishCall(nullptr, CommunicationError);
  EXPECT_EQ(lastError(), c.expected);
}

TEST(CallError, OnlyTheFirstServerMessageIsKept) {
  test::LogCapture capture;
  log::beginCallError();
  log::noteServerMessage(QStringLiteral("first"));
  log::noteServerMessage(QStringLiteral("second"));
  finishCall(nullptr, CommunicationError);
  EXPECT_EQ(lastError(), "Communication problem; server message: first");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallErrorServerMessage,
    ::testing::Values(
        ServerMessageCase{"Added", "Communication error: \"404\"", "Unknown sign operation",
                          "Communication error: \"404\"; server message: Unknown sign operation"},
        ServerMessageCase{"AlreadyInTheLine", "Signing failed. Not a signer", "Not a signer",
                          "Signing failed. Not a signer"},
        ServerMessageCase{"EmptyIgnored", "Communication error", "", "Communication error"}),
    [](const ::testing::TestParamInfo<ServerMessageCase>& p) { return p.param.name; });

TEST(CallError, IsOneLineCutBetweenCharacters) {
  test::LogCapture capture;
  log::beginCallError();
  // Newline and tab each become a space, while the carriage return at the end leaves nothing
  // behind.
  ZLOG_ERROR() << "first\nsecond\tthird\r";
  finishCall(nullptr, InternalError);
  EXPECT_EQ(lastError(), "first second third");

  // Two-byte characters across the cut: no half character is left.
  log::beginCallError();
  // Each of these characters takes two bytes in UTF-8, so 2000 of them need 4000 bytes and must be
  // cut to under 1024. An odd size would mean that the cut split a character.
  const QString longLine(2000, QChar(0x00E9));
  log::write(log::Level::Error, longLine);
  finishCall(nullptr, InternalError);
  const std::string text = lastError();
  ASSERT_FALSE(text.empty());
  EXPECT_LT(text.size(), 1024u);
  EXPECT_EQ(text.size() % 2, 0u);
  EXPECT_EQ(QString::fromStdString(text), QString(static_cast<int>(text.size() / 2), QChar(0xE9)));
}

TEST(CallError, BelongsToTheCallingThread) {
  test::LogCapture capture;
  log::beginCallError();
  ZLOG_ERROR() << "This thread's cause";
  std::string other;
  // The other thread runs a whole call while this one is still open. It must first see an empty
  // text, and its own cause must not replace the one noted here.
  std::thread([&other] {
    other = lastError();
    log::beginCallError();
    ZLOG_ERROR() << "The other thread's cause";
    finishCall(nullptr, InternalError);
  }).join();
  finishCall(nullptr, InternalError);
  EXPECT_EQ(other, "");
  EXPECT_EQ(lastError(), "This thread's cause");
}

}  // namespace
}  // namespace zarn
