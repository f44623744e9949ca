/*
 * Runs the three account calls of a login in a fixed order and stops at the first one that fails,
 * naming that call with its status and its code in hex.
 */
#include "host_account.h"

#include <QByteArray>

#include "zarnlib.h"

namespace zarn::test {

namespace {

::testing::AssertionResult checked(const char* what, int status, int code) {
  if (status == 0 && code == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << what << " gave status " << status << " code 0x" << std::hex << code;
}

}  // namespace

::testing::AssertionResult logIn(const char* userName, const char* password,
                                 const QString& configPath) {
  // Named, so that the bytes behind constData() are still there during the authenticate call.
  const QByteArray config = configPath.toUtf8();
  // Starts at -1, so add_account only passes if it writes 0.
  int code = -1;
  int status = ZARNAUTH::add_account(userName, &code);
  if (auto result = checked("add_account", status, code); !result) {
    return result;
  }
  status = ZARNAUTH::set_default_account(userName, &code);
  if (auto result = checked("set_default_account", status, code); !result) {
    return result;
  }
  status = ZARNAUTH::authenticate(userName, password, config.constData(), &code);
  return checked("authenticate", status, code);
}

}  // namespace zarn::test
