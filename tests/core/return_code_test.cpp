/*
 * Checks how a library call ends: finishCall stores the return code in the caller's word, logs one
 * final line and returns a small process-style status. The tests run it on chosen codes, with
 * logging off and without a code word. The message and status lookups are then checked against a
 * table of raw numbers, so a changed code, text or status shows up as a failure. Codes the table
 * does not know must fall back to the general message and to failure.
 */
#include "core/return_code.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace zarn {
namespace {

// One outcome of finishCall: the code goes in, and the status, the log level and the exact text of
// the line are expected back.
struct FinishCase {
  ReturnCode code;
  int status;
  log::Level level;
  const char* line;
};

// Shows the code in hexadecimal padded to eight digits, so Ok reads 0x00000000 in test output.
void PrintTo(const FinishCase& c, std::ostream* os) {
  *os << QStringLiteral("0x%1")
             .arg(static_cast<std::uint32_t>(c.code), 8, 16, QLatin1Char('0'))
             .toStdString();
}

class FinishCallTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishCallTest, StoresCodeWritesOneLineAndMapsStatus) {
  const FinishCase& c = GetParam();
  test::LogCapture capture;
  // The word starts at a value that no case stores, so a call that forgot to write it would be
  // noticed.
  int word = -7;
  EXPECT_EQ(finishCall(&word, c.code), c.status);
  // Compared as unsigned because codes with the top bit set turn negative in an int: 0xFFFF0004 is
  // stored as -65532.
  EXPECT_EQ(static_cast<std::uint32_t>(word), static_cast<std::uint32_t>(c.code));
  // The first check allows one line over all levels, and the second demands that this line has the
  // expected level. Lines asked for by level come without the level name that the full list puts
  // in front.
  ASSERT_EQ(capture.lines().size(), 1);
  EXPECT_EQ(capture.lines(c.level), QStringList{QString::fromUtf8(c.line)});
}

// Success maps to 0, asynchronous signing to 2, needed authentication to 3 and the rest to 1.
// Authentication is logged at Info with a wording of its own, although its line speaks of
// failures. AllocationFailed, AccountError and the made-up 0x12345678 have no message of their own
// and share the general one.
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
  // With the level at Off nothing is captured, yet the code word and the status must be the same
  // as with logging on.
  test::LogCapture capture(log::Level::Off);
  int word = 0;
  EXPECT_EQ(finishCall(&word, AuthenticationNeeded), 3);
  EXPECT_EQ(word, 0x00030003);
  EXPECT_TRUE(capture.lines().isEmpty());
}

// A host that passes no code word still gets the status and the final
// line; nothing is written anywhere else, not even to the code word of the
// thread's previous call.
TEST(FinishCall, NullCodeWordIsNotWritten) {
  // This first call gives the thread a previous code word. The ASSERT proves that the word was
  // really written, so the sentinel set afterwards can reveal a late write to it.
  int previous = -7;
  EXPECT_EQ(finishCall(&previous, Ok), 0);
  ASSERT_EQ(previous, 0);
  previous = -7;  // a sentinel no code has
  test::LogCapture capture;
  EXPECT_EQ(finishCall(nullptr, InternalError), 1);
  EXPECT_EQ(previous, -7);
  EXPECT_EQ(capture.lines(),
            QStringList{QStringLiteral("ERROR Library execution finished with failures. Returning "
                                       "value: Internal error in signing library. See log for "
                                       "details.")});
}

// The code is a plain number and not a ReturnCode, so the table also pins the numeric values.
// Status defaults to failure, and only the four rows with another outcome name one.
struct CodeMessage {
  std::uint32_t code;
  const char* message;
  LibraryStatus status = StatusFailure;
};

// The frozen table of codes and messages, as the host's documentation lists it.
constexpr CodeMessage kMessages[] = {
    {0x00000000u, "OK", StatusSuccess},
    {0x00000001u, "OK, signing was asynchronous", StatusAsynchronous},
    {0x00000002u, "OK, signing was synchronous", StatusSuccess},
    {0x00010001u, "Signing failed"},
    {0x00010002u, "Operation failed as a result of invalid input"},
    {0x00010003u, "Allocated buffer for signed content is too small"},
    {0x00010004u, "Signing service can't link SPID + KeyID combination to valid signing key"},
    {0x00010005u, "Signing failed as a result of invalid SPID"},
    {0x00010006u, "Cannot read client configuration file"},
    {0x00010007u, "Invalid client configuration file"},
    {0x00010008u, "Component count in VRL size field is invalid/not supported"},
    {0x00010009u, "Input data doesn't conform to access control list definition"},
    {0x00010010u, "The sum of SW component lengths is not equal to the length of the payload"},
    {0x00010011u, "The input data pointer is NULL"},
    {0x00010012u, "Signature verification failed"},
    {0x00010013u, "Sign operation not found on the server"},
    {0x00020001u, "Client is not authorized to sign data"},
    {0x00020002u, "Client certificate contains an invalid WWID"},
    {0x00020003u, "Client certificate is not valid"},
    {0x00020004u, "Accounts storage is corrupted"},
    {0x00020005u, "User name was not found in the local account container"},
    {0x00020006u, "User name was already taken in the local account container"},
    {0x00020007u, "Account must be a generic system account to persist the password"},
    {0x00030000u, "Communication problem"},
    {0x00030001u, "Connection timed out"},
    {0x00030002u, "Server response had invalid format"},
    {0x00030003u, "Authentication needed", StatusAuthenticationNeeded},
    {0x00030004u, "No user identity provided"},
    {0x00030005u, "No server certificate or ca found"},
    {0x00040001u, "Signing request was denied in screening"},
    {0x00050001u, "Public key fetch failed as a result of invalid input"},
    {0x00050002u, "SPID + KeyID combination is unknown"},
    {0x00050003u, "Public key was not found"},
    {0x00060001u, "Cannot map given SPID to any project on the server"},
    {0x00060002u, "Server has multiple projects with the given SPID"},
    {0x00070001u, "Invalid configuration file"},
    {0xFFFF0001u, "Signing service has not been properly initialized"},
    {0xFFFF0002u, "The requested functionality has not been yet implemented"},
    {0xFFFF0003u, "Internal error in signing library. See log for details."},
    {0xFFFF0004u, "I/O argument did not pass validation"},
};

TEST(ReturnCodeMessages, EveryCodeWithAMessageHasItsOwn) {
  for (const CodeMessage& entry : kMessages) {
    // Compares the characters and not the pointers. A failure prints the code in hexadecimal, as
    // the table writes it.
    EXPECT_STREQ(returnCodeMessage(static_cast<ReturnCode>(entry.code)), entry.message)
        << std::hex << entry.code;
  }
}

TEST(ReturnCodeMessages, CodesWithoutAMessageUseTheDefault) {
  // These sit at the edges of the known ranges: 0xFFFF0005 follows the last code with a message
  // and 0x00000003 the last success. A group's first number is not always without a message, as
  // 0x00030000 in the table has one.
  for (std::uint32_t code : {0x00020000u, 0x00050000u, 0xFFFF0000u, 0xFFFF0005u, 0x00000003u,
                             0x00010000u, 0xFFFFFFFFu}) {
    EXPECT_STREQ(returnCodeMessage(static_cast<ReturnCode>(code)), "General signing error")
        << std::hex << code;
  }
}

// The status of every code, as the table above writes it: only the four
// known outcomes map away from failure, also codes without a message do not.
TEST(ReturnCodeStatus, EveryCodeHasItsStatus) {
  for (const CodeMessage& entry : kMessages) {
    EXPECT_EQ(statusForCode(static_cast<ReturnCode>(entry.code)), entry.status)
        << std::hex << entry.code;
  }
  // 0x00000003 lies right behind the success codes and must still be a failure, so a status cannot
  // be derived from a code being small or from its upper half being zero.
  for (std::uint32_t code : {0x00020000u, 0xFFFF0000u, 0x00000003u, 0xFFFFFFFFu}) {
    EXPECT_EQ(statusForCode(static_cast<ReturnCode>(code)), StatusFailure) << std::hex << code;
  }
}

}  // namespace
}  // namespace zarn
