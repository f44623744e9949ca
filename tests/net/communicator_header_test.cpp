// A header value that would end its line is never sent, whoever made it.
#include <gtest/gtest.h>

#include "canned_communicator.h"
#include "log_capture.h"
#include "net/http_request.h"
#include "net/request_body.h"

namespace zarn {
namespace {

struct HeaderCase {
  const char* name;
  QByteArray value;
  bool sent;
};

// Each case runs on a fresh fixture, so the transport's record of sent requests starts empty and a
// count of 0 or 1 belongs to that case alone.
class HeaderValues : public test::CannedCommunicatorTest,
                     public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderValues, ControlCharactersStopTheRequest) {
  canned_->addReply(200, "{}");
  HttpRequest request(QUrl(QStringLiteral("https://signing.example/api/users")));
  // The value goes in behind a fixed prefix, so the CrLf case would put "X-Injected: yes" on a
  // line of its own if it were sent.
  request.setRawHeader("Authorization", "Bearer " + GetParam().value);
  const RequestSpec requestSpec(QStringLiteral("./users"));
  test::LogCapture capture;
  QString reply;

  const ReturnCode code = communicator_->sendRequest(&request, &requestSpec, &reply);

  if (GetParam().sent) {
    EXPECT_EQ(Ok, code);
    EXPECT_EQ(1u, canned_->sent().size());
  } else {
    EXPECT_EQ(InternalError, code);
    EXPECT_TRUE(canned_->sent().empty());
    EXPECT_TRUE(capture.anyContains(QStringLiteral("\"Authorization\" has a value")));
    // Each value begins with "tok", so this one search shows that the log line names the header
    // without quoting what it held.
    EXPECT_FALSE(capture.anyContains(QStringLiteral("tok")));
  }
}

// A tab and bytes above 0x7f pass, while CR, LF, NUL and 0x7f stop the request. The Nul case gives
// its length of 5 because a plain literal would end at the NUL and leave "tok", which may be sent.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderValues,
                         ::testing::Values(HeaderCase{"Plain", "tok-1", true},
                                           HeaderCase{"Tab", "tok\t1", true},
                                           HeaderCase{"NonAscii", "tok\xc3\xb6", true},
                                           HeaderCase{"CrLf", "tok\r\nX-Injected: yes", false},
                                           HeaderCase{"LoneLf", "tok\nX", false},
                                           HeaderCase{"LoneCr", "tok\rX", false},
                                           HeaderCase{"Nul", QByteArray("tok\0X", 5), false},
                                           HeaderCase{"Delete", "tok\x7f", false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zarn
