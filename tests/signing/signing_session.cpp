#include "signing_session.h"

#include "host_account.h"

namespace zarn::test {

void SigningSession::logInAs(const char* user, const char* password) {
  ASSERT_TRUE(logIn(user, password, server_.configPath()));
  server_.clearRequests();
  log_ = std::make_unique<LogWatch>();
}

}  // namespace zarn::test
