// The server calls of the C interface. Each converts its arguments and runs
// the call that the C++ interface runs as well.
#include "zarn.h"

#include "api/argument_helpers.h"
#include "api/public_key_call.h"
#include "api/query_calls.h"
#include "api/sign_calls.h"

using namespace zarn;

namespace {

GuidSignArguments guidSignArguments(const char* config, const char* guid, const char* mechanism,
                                    const char* hashAlgorithm, SignInput input, char** result,
                                    const char* fileName, uint64_t fileSize) {
  GuidSignArguments arguments;
  arguments.configFile = config;
  arguments.guid = guid;
  arguments.mechanism = mechanism;
  arguments.hashAlgorithm = hashAlgorithm;
  arguments.input = input;
  arguments.result = result;
  arguments.fileName = fileName;
  arguments.fileSize = numberArgument(fileSize);
  return arguments;
}

}  // namespace

extern "C" {

int zarn_get_identity(const char* config, char** identity, int* code) {
  return getIdentityCall(code, "zarn_get_identity()", config, identity);
}

int zarn_fetch_user_permissions(const char* config, char** permissions, int* code) {
  return fetchPermissionsCall(code, "zarn_fetch_user_permissions()", PermissionLayout::Server,
                              config, permissions);
}

int zarn_fetch_requests(const char* config, const char* filter, char** requests, int* code) {
  return fetchRequestsCall(code, "zarn_fetch_requests()", config, filter, requests);
}

int zarn_fetch_request_id(const char* config, const char* request_id, char** result, int* code) {
  return fetchRequestByIdCall(code, "zarn_fetch_request_id()", config, request_id, result);
}

int zarn_sign_binary(const char* config, const char* guid, const char* mechanism,
                     const char* hash_algorithm, const unsigned char* data, size_t length,
                     char** result, const char* file_name, uint64_t file_size, int* code) {
  return signByGuidCall(
      code, "zarn_sign_binary()",
      guidSignArguments(config, guid, mechanism, hash_algorithm,
                        {SignInput::Kind::Data, data, static_cast<std::uint64_t>(length)}, result,
                        file_name, file_size));
}

int zarn_sign_digest(const char* config, const char* guid, const char* mechanism,
                     const char* hash_algorithm, const unsigned char* digest, size_t digest_length,
                     char** result, const char* file_name, uint64_t file_size, int* code) {
  return signByGuidCall(code, "zarn_sign_digest()",
                        guidSignArguments(config, guid, mechanism, hash_algorithm,
                                          {SignInput::Kind::Digest, digest,
                                           static_cast<std::uint64_t>(digest_length)},
                                          result, file_name, file_size));
}

int zarn_fetch_sign_operation(const char* config, const char* guid, char** operation, int* code) {
  return fetchSignOperationCall(code, "zarn_fetch_sign_operation()", config, guid, operation);
}

int zarn_kvb_sign_binary(const char* config, const char* spid, uint32_t key_id,
                         const char* content_id, const unsigned char* data, size_t length,
                         char** result, const char* file_name, uint64_t file_size, int* code) {
  KvbSignArguments arguments;
  arguments.configFile = config;
  arguments.spid = spid;
  arguments.keyId = numberArgument(static_cast<std::uint64_t>(key_id));
  arguments.contentId = content_id;
  arguments.input = {SignInput::Kind::Data, data, static_cast<std::uint64_t>(length)};
  arguments.result = result;
  arguments.fileName = file_name;
  arguments.fileSize = numberArgument(file_size);
  return kvbSignCall(code, "zarn_kvb_sign_binary()", arguments);
}

int zarn_kvb_fetch_public_key(const char* config, const char* spid, uint32_t key_id, int key_type,
                              unsigned char* buffer, size_t* length, int* code) {
  PublicKeyTarget target;
  target.buffer = buffer;
  target.length = length;
  return fetchPublicKeyCall(code, "zarn_kvb_fetch_public_key()", config, spid,
                            numberArgument(static_cast<std::uint64_t>(key_id)), key_type, target);
}

int zarn_kvb_fetch_user_permissions(const char* config, char** permissions, int* code) {
  return fetchPermissionsCall(code, "zarn_kvb_fetch_user_permissions()", PermissionLayout::Kvb,
                              config, permissions);
}

}  // extern "C"
