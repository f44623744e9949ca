// The KVB family of exported functions.
#include "zarnlib.h"

#include "api/argument_helpers.h"
#include "api/document_query.h"
#include "core/io_argument_set.h"
#include "core/output_marshalling.h"
#include "core/return_code.h"
#include "logging/log.h"
#include "logging/log_handler.h"
#include "workflow/call_frame.h"

using namespace zarn;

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

// The permission view lists every ContentID with "0x" in front, so a host
// may hand that text back: one such prefix is dropped before the hex check
// and before the ID is sent. Anything else is left for the hex check.
QVariant contentIdArgument(const char* contentId) {
  if (contentId != nullptr && contentId[0] == '0' && (contentId[1] == 'x' || contentId[1] == 'X')) {
    return textArgument(contentId + 2);
  }
  return textArgument(contentId);
}

}  // namespace

namespace KVB {

int sign_binary(const char* spid, unsigned int* keyId, const char* contentId,
                const unsigned char* data, const unsigned int* dataLength, char** result,
                const char* configFile, const char* fileName, const unsigned int* fileSize,
                int* code) {
  const ExportDescription description{
      "KVB::sign_binary()",
      MethodKind::Signing,
      {WorkflowScheme::Sign, WorkflowScheme::Server, WorkflowScheme::Kvb},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (!arguments.addInput(ArgNameId::Spid, textArgument(spid), ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::KeyId, numberArgument(keyId), ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::ContentId, contentIdArgument(contentId),
                                ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::FileName, textArgument(fileName), ArgTypeId::String) ||
            !arguments.addInput(ArgNameId::FileSize, numberArgument(fileSize), ArgTypeId::Number)) {
          return InvalidInput;
        }
        if (!arguments.setSignableData(data, dataLength)) {
          return NullDataPointer;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) { return deliverSignResult(arguments, result); });
}

int fetch_public_key(const char* spid, unsigned int* keyId, int format, unsigned char* publicKey,
                     unsigned int* publicKeyLength, const char* configFile, int* code) {
  const ExportDescription description{
      "KVB::fetch_public_key()",
      MethodKind::PublicKeyFetch,
      {WorkflowScheme::Server, WorkflowScheme::Kvb, WorkflowScheme::PublicKey},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (publicKeyLength == nullptr ||
            !arguments.addInput(ArgNameId::Spid, textArgument(spid), ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::KeyId, numberArgument(keyId), ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::PublicKeyFormat, QVariant(format), ArgTypeId::Number)) {
          return InvalidInput;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) {
        return copyBufferOutput(arguments, publicKey, publicKeyLength, ArgNameId::PublicKey);
      });
}

int fetch_user_permissions(char** permissions, const char* configFile, int* code) {
  return runDocumentQuery(
      code,
      {"KVB::fetch_user_permissions()",
       MethodKind::Permissions,
       {WorkflowScheme::Permissions, WorkflowScheme::Kvb, WorkflowScheme::Server},
       true,
       true},
      configFile, std::nullopt, ArgNameId::Permissions, permissions);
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
