// How a noted warning and errors a call goes on from enter the text of a
// failed call.
#include <gtest/gtest.h>

#include <string>

#include "core/return_code.h"
#include "log_capture.h"
#include "logging/call_error.h"

namespace zarn {
namespace {

std::string lastError() { return log::lastCallError(); }

TEST(CallErrorWarning, JoinsAFailedCallAfterTheServersMessage) {
  test::LogCapture capture;
  log::beginCallError();
  // The warning is noted first but printed last, so the text's order does not follow the order of
  // the calls. Of the two warnings only the first is kept.
  log::noteCallWarning(QStringLiteral("WEB_API_DEF is not set"));
  log::noteCallWarning(QStringLiteral("a later one"));
  ZLOG_ERROR() << "Communication error: \"404\"";
  log::noteServerMessage(QStringLiteral("No such endpoint"));
  finishCall(nullptr, CommunicationError);
  EXPECT_EQ(lastError(),
            "Communication error: \"404\"; server message: No such endpoint; warning: "
            "WEB_API_DEF is not set");
}

TEST(CallErrorWarning, FollowsTheCodesMessageWhenNoErrorWasLogged) {
  test::LogCapture capture;
  log::beginCallError();
  log::noteCallWarning(QStringLiteral("WEB_API_DEF is not set"));
  finishCall(nullptr, AuthenticationNeeded);
  EXPECT_EQ(lastError(), "Authentication needed; warning: WEB_API_DEF is not set");
}

TEST(CallErrorWarning, LeavesASuccessAndTheNextCallAlone) {
  test::LogCapture capture;
  log::beginCallError();
  log::noteCallWarning(QStringLiteral("WEB_API_DEF is not set"));
  // Ok drops the noted warning, and the next call must not inherit it: its text holds only its own
  // cause.
  finishCall(nullptr, Ok);
  EXPECT_EQ(lastError(), "");
  log::beginCallError();
  ZLOG_ERROR() << "Other cause";
  finishCall(nullptr, InternalError);
  EXPECT_EQ(lastError(), "Other cause");
}

TEST(CallErrorWarning, OrdinaryWarningsDoNotJoin) {
  test::LogCapture capture;
  log::beginCallError();
  // A plain log warning is not a noted one; it takes noteCallWarning for a warning to reach the
  // text.
  ZLOG_WARN() << "Couldn't fetch sign operation name. GUID is OK.";
  ZLOG_ERROR() << "Cause";
  finishCall(nullptr, InternalError);
  EXPECT_EQ(lastError(), "Cause");
}

TEST(CallErrorWarning, ErrorsTheCallGoesOnFromAreNoCause) {
  test::LogCapture capture;
  log::beginCallError();
  {
    // While goesOn is in scope, error lines are not taken as the cause. The inner braces end it
    // before the next error, which then becomes the first that counts.
    const log::NotACause goesOn;
    ZLOG_ERROR() << "Filename is not valid, network details could not be parsed";
  }
  ZLOG_ERROR() << "Communication error: \"404\"";
  finishCall(nullptr, CommunicationError);
  EXPECT_EQ(lastError(), "Communication error: \"404\"");
  // The line is still logged.
  EXPECT_TRUE(capture.anyContains(QStringLiteral("Filename is not valid")));
}

TEST(CallErrorWarning, StaysOneLineWithinTheLimit) {
  test::LogCapture capture;
  log::beginCallError();
  log::write(log::Level::Error, QString(600, QLatin1Char('e')));
  log::noteServerMessage(QString(600, QLatin1Char('s')));
  // The cause, the 18-character separator and the server message alone make 600 + 18 + 600 = 1218
  // characters, so they must be shortened for the warning to appear at all below 1024. Its newline
  // has to become a space.
  log::noteCallWarning(QStringLiteral("w\nx") + QString(600, QLatin1Char('w')));
  finishCall(nullptr, InternalError);
  const std::string text = lastError();
  EXPECT_LT(text.size(), 1024u);
  EXPECT_EQ(std::string::npos, text.find('\n'));
  EXPECT_NE(std::string::npos, text.find("; warning: w x"));
}

}  // namespace
}  // namespace zarn
