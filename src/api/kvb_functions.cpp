// The KVB family of exported functions.
#include "zarnlib.h"

#include "frame/return_code.h"
#include "logging/log_handler.h"

namespace {

// The entry points that only report that they are not implemented: no
// argument but the code word is read and no library context is created.
int notImplemented(const char* methodName, int* code) {
  try {
    zarn::LogHandler logHandler;
    ZLOG_INFO() << "Started method:" << QString::fromLatin1(methodName);
    return zarn::finishCall(code, zarn::NotImplemented);
  } catch (...) {
    if (code != nullptr) {
      *code = static_cast<int>(zarn::NotImplemented);
    }
    return zarn::StatusFailure;
  }
}

}  // namespace

namespace KVB {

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
