// The KVB family of the C++ interface.
#include "zarnlib.h"

#include "api/argument_helpers.h"
#include "api/public_key_call.h"
#include "api/query_calls.h"
#include "api/sign_calls.h"
#include "core/return_code.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "logging/log_handler.h"

using namespace zarn;

namespace {

// The entry points that only report that they are not implemented: no
// argument but the code word is read and no library context is created.
int notImplemented(const char* methodName, int* code) {
  try {
    zarn::LogHandler logHandler;
    log::beginCallError();
    ZLOG_INFO() << "Started method:" << QString::fromLatin1(methodName);
    return zarn::finishCall(code, zarn::NotImplemented);
  } catch (...) {
    if (code != nullptr) {
      *code = static_cast<int>(zarn::NotImplemented);
    }
    log::endCallError(true, returnCodeMessage(NotImplemented), FailureKind::Local);
    return zarn::StatusFailure;
  }
}

}  // namespace

namespace KVB {

int sign_binary(const char* spid, unsigned int* keyId, const char* contentId,
                const unsigned char* data, const unsigned int* dataLength, char** result,
                const char* configFile, const char* fileName, const unsigned int* fileSize,
                int* code) {
  KvbSignArguments arguments;
  arguments.configFile = configFile;
  arguments.spid = spid;
  arguments.keyId = numberArgument(keyId);
  arguments.contentId = contentId;
  arguments.input = {SignInput::Kind::Data, data, lengthArgument(dataLength)};
  arguments.result = result;
  arguments.fileName = fileName;
  arguments.fileSize = numberArgument(fileSize);
  return kvbSignCall(code, "KVB::sign_binary()", arguments);
}

int fetch_public_key(const char* spid, unsigned int* keyId, int format, unsigned char* publicKey,
                     unsigned int* publicKeyLength, const char* configFile, int* code) {
  PublicKeyTarget target;
  target.buffer = publicKey;
  target.capacityWord = publicKeyLength;
  return fetchPublicKeyCall(code, "KVB::fetch_public_key()", configFile, spid,
                            numberArgument(keyId), format, target);
}

int fetch_user_permissions(char** permissions, const char* configFile, int* code) {
  return fetchPermissionsCall(code, "KVB::fetch_user_permissions()", PermissionLayout::Kvb,
                              configFile, permissions);
}

int sign(const char* /*spid*/, unsigned int* /*keyId*/, const char* /*contentId*/,
         const unsigned char* /*data*/, const unsigned int* /*dataLength*/,
         const unsigned char* /*acl*/, const unsigned int* /*aclLength*/,
         unsigned char* /*signedContent*/, unsigned int* /*signedContentLength*/,
         const char* /*configFile*/, const char* /*fileName*/, const unsigned int* /*fileSize*/,
         int* code) {
  return notImplemented("KVB::sign()", code);
}

int sig_and_pub_only(const char* /*spid*/, unsigned int* /*keyId*/, const char* /*contentId*/,
                     const unsigned char* /*data*/, const unsigned int* /*dataLength*/,
                     const unsigned char* /*acl*/, const unsigned int* /*aclLength*/,
                     char** /*result*/, const char* /*configFile*/, const char* /*fileName*/,
                     const unsigned int* /*fileSize*/, int* code) {
  return notImplemented("KVB::sig_and_pub_only()", code);
}

}  // namespace KVB
