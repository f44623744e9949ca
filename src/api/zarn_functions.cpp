// The ZARN family of the C++ interface: identity, signing, permissions and
// request queries.
#include "zarnlib.h"

#include "api/argument_helpers.h"
#include "api/query_calls.h"
#include "api/sign_calls.h"

using namespace zarn;

namespace ZARN {

int get_identity(const char* configFile, char** identity, int* code) {
  return getIdentityCall(code, "ZARN::get_identity()", configFile, identity);
}

int fetch_user_permissions(const char* configFile, char** permissions, int* code) {
  return fetchPermissionsCall(code, "ZARN::fetch_user_permissions()", PermissionLayout::Server,
                              configFile, permissions);
}

int fetch_requests(const char* filter, const char* configFile, char** requests, int* code) {
  return fetchRequestsCall(code, "ZARN::fetch_requests()", configFile, filter, requests);
}

int fetch_request_id(const char* configFile, const char* requestId, char** result, int* code) {
  return fetchRequestByIdCall(code, "ZARN::fetch_request_id()", configFile, requestId, result);
}

int sign_binary(const char* configFile, const char* signOperationGuid, const char* mechanism,
                const char* hashAlgorithm, const unsigned char* data,
                const unsigned int* dataLength, char** result, const char* fileName,
                const unsigned int* fileSize, int* code) {
  GuidSignArguments arguments;
  arguments.configFile = configFile;
  arguments.guid = signOperationGuid;
  arguments.mechanism = mechanism;
  arguments.hashAlgorithm = hashAlgorithm;
  arguments.input = {SignInput::Kind::Data, data, lengthArgument(dataLength)};
  arguments.result = result;
  arguments.fileName = fileName;
  arguments.fileSize = numberArgument(fileSize);
  return signByGuidCall(code, "ZARN::sign_binary()", arguments);
}

}  // namespace ZARN
