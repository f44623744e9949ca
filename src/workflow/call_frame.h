// The frame every exported function runs in: logger, library context, the
// argument set, workflow engine and runner, output copy, final code.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "core/arg_ids.h"
#include "core/return_code.h"
#include "workflow/workflow_engine.h"

namespace zarn {

class IoArgumentSet;
class LogHandler;

struct ExportDescription {
  const char* methodName;  // e.g. "ZARN::get_identity()"
  MethodKind kind;
  std::vector<WorkflowScheme> schemes;
  bool logsAttributesLine;  // "Setting up method attributes"
  // KVB::fetch_user_permissions writes that line after creating the engine;
  // every other export writes it before.
  bool attributesAfterEngine = false;
};

// Registers the call's inputs and outputs (and the signable data); returns
// InvalidInput (or NullDataPointer) when one cannot be registered.
using RegisterArguments = std::function<ReturnCode(IoArgumentSet&)>;
// After a successful run: hands the outputs to the caller and may turn the
// signing mode into the final code.
using DeliverOutputs = std::function<ReturnCode(const IoArgumentSet&)>;

// Runs a workflow-based export. No exception leaves it: allocation failures
// end the call with AllocationFailed, anything else with InternalError, and
// the final log line is written in every case. A null code word is refused
// (status 1) without being written.
int runWorkflowCall(int* code, const ExportDescription& description,
                    const RegisterArguments& registerArguments, const DeliverOutputs& deliver);

// The frame of the account functions that work on the local container alone:
// logger, context, then `body` (which returns the final code).
int runAccountCall(int* code, const char* methodName, const std::function<ReturnCode()>& body);

// Hands the sign request document of a successful signing or request-by-id
// call to the caller and turns its signing mode into the final code.
ReturnCode deliverSignResult(const IoArgumentSet& arguments, char** result);

}  // namespace zarn
