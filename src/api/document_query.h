// The query exports share one shape: the configuration file in (and at most
// one more input), one JSON document out.
#pragma once

#include <QVariant>
#include <optional>

#include "core/arg_ids.h"
#include "workflow/call_frame.h"

namespace zarn {

struct ExtraInput {
  ArgNameId id;
  QVariant value;
  ArgTypeId type;
};

int runDocumentQuery(int* code, const ExportDescription& description, const char* configFile,
                     const std::optional<ExtraInput>& extra, ArgNameId output, char** target);

}  // namespace zarn
