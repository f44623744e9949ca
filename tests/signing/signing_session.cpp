/*
 * Logs the user in first, then drops the recorded requests and starts the log watch, keeping the
 * log-in out of both.
 */
#include "signing_session.h"

#include "host_account.h"

namespace zarn::test {

void SigningSession::SetUp() {
  ASSERT_TRUE(logIn(user_, password_, server_.configPath()));
  server_.clearRequests();
  log_ = std::make_unique<LogWatch>();
}

}  // namespace zarn::test
