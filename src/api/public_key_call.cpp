#include "api/public_key_call.h"

#include "api/argument_helpers.h"
#include "core/io_argument_set.h"
#include "core/output_marshalling.h"
#include "logging/log.h"
#include "workflow/call_frame.h"

namespace zarn {

int fetchPublicKeyCall(int* code, const char* methodName, const char* configFile, const char* spid,
                       const QVariant& keyId, int format, const PublicKeyTarget& target) {
  const ExportDescription description{
      methodName,
      MethodKind::PublicKeyFetch,
      {WorkflowScheme::Server, WorkflowScheme::Kvb, WorkflowScheme::PublicKey},
      true};
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if ((target.capacityWord == nullptr && target.length == nullptr) ||
            !arguments.addInput(ArgNameId::Spid, textArgument(spid), ArgTypeId::HexString) ||
            !arguments.addInput(ArgNameId::KeyId, keyId, ArgTypeId::Number) ||
            !arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File) ||
            !arguments.addInput(ArgNameId::PublicKeyFormat, QVariant(format), ArgTypeId::Number)) {
          return InvalidInput;
        }
        return Ok;
      },
      [&](const IoArgumentSet& arguments) {
        if (target.capacityWord != nullptr) {
          return copyBufferOutput(arguments, target.buffer, target.capacityWord,
                                  ArgNameId::PublicKey);
        }
        return copyBufferOutput(arguments, target.buffer, target.length, ArgNameId::PublicKey,
                                BufferSizing::Reported);
      });
}

}  // namespace zarn
