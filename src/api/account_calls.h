// The account calls behind both interfaces.
#pragma once

namespace zarn {

// The operations on the local account container alone.
enum class AccountOperation { Add, Remove, SetDefault, ForgetPassword };

int accountCall(int* code, const char* methodName, AccountOperation operation,
                const char* userName);

// *listing receives a new[] text, or null when the listing is empty.
int listAccountsCall(int* code, const char* methodName, char** listing);

// The account operations that talk to the servers.
enum class ServerAccountOperation { Authenticate, PersistPassword };

int serverAccountCall(int* code, const char* methodName, ServerAccountOperation operation,
                      const char* userName, const char* password, const char* configFile);

}  // namespace zarn
