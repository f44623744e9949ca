// The ZARNAUTH family of the C++ interface: the current user's local
// accounts, authentication and persisted passwords.
#include "zarnlib.h"

#include "api/account_calls.h"

using namespace zarn;

namespace ZARNAUTH {

// The four functions that change an account locally differ only in the AccountOperation they pass
// to accountCall. They take no configuration file, unlike the two that go through
// serverAccountCall.
int add_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::add_account()", AccountOperation::Add, userName);
}

int remove_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::remove_account()", AccountOperation::Remove, userName);
}

int set_default_account(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::set_default_account()", AccountOperation::SetDefault,
                     userName);
}

int forget_persisted_pw(const char* userName, int* code) {
  return accountCall(code, "ZARNAUTH::forget_persisted_pw()", AccountOperation::ForgetPassword,
                     userName);
}

// Needs no user name; the listing goes out through the caller's pointer, while code and the return
// value report the outcome.
int list_accounts(char** listing, int* code) {
  return listAccountsCall(code, "ZARNAUTH::list_accounts()", listing);
}

int authenticate(const char* userName, const char* password, const char* configFile, int* code) {
  return serverAccountCall(code, "ZARNAUTH::authenticate()", ServerAccountOperation::Authenticate,
                           userName, password, configFile);
}

// Shares serverAccountCall with authenticate, so it needs the password and a configuration file,
// whereas its counterpart forget_persisted_pw needs only the user name.
int set_persisted_pw(const char* userName, const char* password, const char* configFile,
                     int* code) {
  return serverAccountCall(code, "ZARNAUTH::set_persisted_pw()",
                           ServerAccountOperation::PersistPassword, userName, password, configFile);
}

}  // namespace ZARNAUTH
