/*
 * Pins down what finishCall does with a ReturnCode: the code goes into the caller's word, one line
 * goes to the log, and a small status comes back. A table of cases drives one parameterized test,
 * whose LogCapture has to exist before the call so that the line is collected. Separate tests
 * cover logging switched off, a null word and the texts of returnCodeMessage.
 */
#include "frame/return_code.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace zarn {
namespace {

struct FinishCase {
  ReturnCode code;
  int status;
  log::Level level;
  const char* line;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FinishCase; without it a failing case prints as raw bytes.
void PrintTo(const FinishCase& c, std::ostream* os) {
  *os << QStringLiteral("0x%1")
             .arg(static_cast<std::uint32_t>(c.code), 8, 16, QLatin1Char('0'))
             .toStdString();
}

class FinishCallTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishCallTest, StoresCodeWritesOneLineAndMapsStatus) {
  const FinishCase& c = GetParam();
  test::LogCapture capture;
  // Starts non-zero, so a call that never writes the word cannot pass for one that stored zero.
  int word = -7;
  EXPECT_EQ(finishCall(&word, c.code), c.status);
  // Both sides become 32-bit unsigned, so the bit patterns are compared whatever the sign of the
  // int.
  EXPECT_EQ(static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(c.code));
  // The total over all levels comes first: together with the next check it proves that the one
  // line was written at the expected level and at no other.
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_EQ(capture.lines(c.level), QStringList{QString::fromUtf8(c.line)});
}

// AuthenticationNeeded is the one failing row logged at Info, and its line is worded differently.
// Test names must be unique and hold only letters, digits and underscores, hence the fixed-width
// hex code as name.
INSTANTIATE_TEST_SUITE_P(
    Codes, FinishCallTest,
    ::testing::Values(
        FinishCase{Ok, 0, log::Level::Info,
                   "Library execution finished successfully. Returning value: OK"},
        FinishCase{SignedSynchronously, 0, log::Level::Info,
                   "Library execution finished successfully. Returning value: OK, signing was "
                   "synchronous"},
        FinishCase{SignedAsynchronously, 2, log::Level::Info,
                   "Library execution finished successfully. Returning value: OK, signing was "
                   "asynchronous"},
        FinishCase{AuthenticationNeeded, 3, log::Level::Info,
                   "Library execution finished with failures: Authentication needed"},
        FinishCase{AllocationFailed, 1, log::Level::Error,
                   "Library execution finished with failures. Returning value: General signing "
                   "error"},
        FinishCase{AccountError, 1, log::Level::Error,
                   "Library execution finished with failures. Returning value: General signing "
                   "error"},
        FinishCase{static_cast<ReturnCode>(0x12345678u), 1, log::Level::Error,
                   "Library execution finished with failures. Returning value: General signing "
                   "error"},
        FinishCase{ValidationFailed, 1, log::Level::Error,
                   "Library execution finished with failures. Returning value: I/O argument did "
                   "not pass validation"}),
    [](const ::testing::TestParamInfo<FinishCase>& p) {
      // "Code0x00030003": the code as the tables write it.
      return QStringLiteral("Code0x%1")
          .arg(static_cast<std::uint32_t>(p.param.code), 8, 16, QLatin1Char('0'))
          .toStdString();
    });

TEST(FinishCall, CodeAndStatusDoNotDependOnLogging) {
  test::LogCapture capture(log::Level::Off);
  int word = 0;
  EXPECT_EQ(finishCall(&word, AuthenticationNeeded), 3);
  EXPECT_EQ(word, 0x00030003);
  EXPECT_TRUE(capture.lines().isEmpty());
}

// The status still comes back when the caller passes no word to fill.
TEST(FinishCall, NullCodeWordIsNotWritten) {
  test::LogCapture capture;
  EXPECT_EQ(finishCall(nullptr, InternalError), 1);
}

// PublicKeyError and GeneralError share the general text, so the message alone does not tell them
// apart.
TEST(ReturnCodeMessages, EveryCodeWithAMessageHasItsOwn) {
  EXPECT_STREQ(returnCodeMessage(NoServerCertificate), "No server certificate or ca found");
  EXPECT_STREQ(returnCodeMessage(ComponentLengthMismatch),
               "The sum of SW component lengths is not equal to the length of the payload");
  EXPECT_STREQ(returnCodeMessage(PublicKeyError), "General signing error");
  EXPECT_STREQ(returnCodeMessage(GeneralError), "General signing error");
}

}  // namespace
}  // namespace zarn
