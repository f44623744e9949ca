// The query calls behind both interfaces: the exported functions of either
// only convert their arguments and name themselves.
#pragma once

namespace zarn {

enum class PermissionLayout { Server, Kvb };

int getIdentityCall(int* code, const char* methodName, const char* configFile, char** identity);

int fetchPermissionsCall(int* code, const char* methodName, PermissionLayout layout,
                         const char* configFile, char** permissions);

int fetchRequestsCall(int* code, const char* methodName, const char* configFile, const char* filter,
                      char** requests);

int fetchRequestByIdCall(int* code, const char* methodName, const char* configFile,
                         const char* requestId, char** result);

// The sign operation named by guid as a JSON object: "name", "guid",
// "payload_required" and "hashing_algorithm".
int fetchSignOperationCall(int* code, const char* methodName, const char* configFile,
                           const char* guid, char** operation);

}  // namespace zarn
