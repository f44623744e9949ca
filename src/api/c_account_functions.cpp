// The account calls of the C interface, run by the same calls as the C++
// interface's.
#include "zarn.h"

#include "api/account_calls.h"

using namespace zarn;

extern "C" {

int zarn_add_account(const char* user, int* code) {
  return accountCall(code, "zarn_add_account()", AccountOperation::Add, user);
}

int zarn_remove_account(const char* user, int* code) {
  return accountCall(code, "zarn_remove_account()", AccountOperation::Remove, user);
}

int zarn_set_default_account(const char* user, int* code) {
  return accountCall(code, "zarn_set_default_account()", AccountOperation::SetDefault, user);
}

int zarn_forget_persisted_pw(const char* user, int* code) {
  return accountCall(code, "zarn_forget_persisted_pw()", AccountOperation::ForgetPassword, user);
}

int zarn_list_accounts(char** listing, int* code) {
  return listAccountsCall(code, "zarn_list_accounts()", listing);
}

int zarn_authenticate(const char* user, const char* password, const char* config, int* code) {
  return serverAccountCall(code, "zarn_authenticate()", ServerAccountOperation::Authenticate, user,
                           password, config);
}

int zarn_set_persisted_pw(const char* user, const char* password, const char* config, int* code) {
  return serverAccountCall(code, "zarn_set_persisted_pw()", ServerAccountOperation::PersistPassword,
                           user, password, config);
}

}  // extern "C"
