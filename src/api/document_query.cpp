#include "api/document_query.h"

#include "api/argument_helpers.h"
#include "core/io_argument_set.h"
#include "core/output_marshalling.h"
#include "logging/log.h"

namespace zarn {

int runDocumentQuery(int* code, const ExportDescription& description, const char* configFile,
                     const std::optional<ExtraInput>& extra, ArgNameId output, char** target) {
  return runWorkflowCall(
      code, description,
      [&](IoArgumentSet& arguments) {
        ZLOG_DEBUG() << "Registering inputs";
        if (!arguments.addInput(ArgNameId::ConfigFile, textArgument(configFile), ArgTypeId::File)) {
          return InvalidInput;
        }
        if (extra && !arguments.addInput(extra->id, extra->value, extra->type)) {
          return InvalidInput;
        }
        ZLOG_DEBUG() << "Registering outputs";
        arguments.addOutput(output, ArgTypeId::Json);
        return Ok;
      },
      [&](const IoArgumentSet& arguments) { return copyStringOutput(arguments, target, output); });
}

}  // namespace zarn
