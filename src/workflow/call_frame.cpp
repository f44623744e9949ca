/*
 * Wraps a call so that it ends in a status whether it succeeds, is refused or throws. A workflow
 * call registers its arguments, fills an engine with the description's schemes, runs the steps and
 * then delivers the outputs; an account call runs just its body. A failure on the way skips the
 * later stages and goes to finishCall. The argument set, engine and runner live inside the guarded
 * body, so they are gone before the logger is.
 */
#include "workflow/call_frame.h"

#include <new>

#include "core/io_argument_set.h"
#include "core/output_marshalling.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "logging/log_handler.h"
#include "workflow/workflow_runner.h"

namespace zarn {

namespace {

// Runs `body` inside the call's logger so that even an escaping exception
// gets its final log line; only a failure of the logger itself is answered
// without one.
int guarded(int* code, const char* methodName, const std::function<int()>& body) {
  try {
    LogHandler logHandler;
    log::beginCallError();
    try {
      ZLOG_INFO() << "Started method:" << QString::fromLatin1(methodName);
      if (code == nullptr) {
        ZLOG_ERROR() << "No return code pointer given";
        return finishCall(nullptr, InvalidInput);
      }
      return body();
    } catch (const std::bad_alloc&) {
      return finishCall(code, AllocationFailed);
    } catch (...) {
      return finishCall(code, InternalError);
    }
  } catch (...) {
    // An exception thrown by finishCall in one of the inner handlers also ends here, since a try
    // block does not cover its own handlers. The logger is already destroyed by then.
    if (code != nullptr) {
      *code = static_cast<int>(InternalError);
    }
    log::endCallError(true, returnCodeMessage(InternalError), FailureKind::Local);
    return StatusFailure;
  }
}

}  // namespace

int runWorkflowCall(int* code, const ExportDescription& description,
                    const RegisterArguments& registerArguments, const DeliverOutputs& deliver) {
  return guarded(code, description.methodName, [&]() -> int {
    IoArgumentSet arguments;
    const ReturnCode registered = registerArguments(arguments);
    if (registered != Ok) {
      return finishCall(code, registered);
    }
    // With both description flags true this is false, and the line follows the engine's own
    // creation line instead of preceding it.
    const bool attributesLineFirst =
        description.logsAttributesLine && !description.attributesAfterEngine;
    if (attributesLineFirst) {
      ZLOG_DEBUG() << "Setting up method attributes";
    }
    arguments.setMethodKind(description.kind);

    WorkflowEngine engine(QString::fromLatin1(description.methodName));
    if (description.logsAttributesLine && !attributesLineFirst) {
      ZLOG_DEBUG() << "Setting up method attributes";
    }
    for (WorkflowScheme scheme : description.schemes) {
      engine.addScheme(scheme);
    }
    WorkflowRunner runner(arguments, engine);
    ReturnCode rc = runner.run();
    if (rc == Ok) {
      // Its code replaces Ok, so a delivered signature ends as SignedSynchronously or
      // SignedAsynchronously.
      rc = deliver(arguments);
    }
    return finishCall(code, rc);
  });
}

int runAccountCall(int* code, const char* methodName, const std::function<ReturnCode()>& body) {
  return guarded(code, methodName, [&]() -> int { return finishCall(code, body()); });
}

ReturnCode deliverSignResult(const IoArgumentSet& arguments, char** result) {
  ZARN_RETURN_IF_FAILED(copyStringOutput(arguments, result, ArgNameId::SignResult));
  switch (arguments.signingMode()) {
    case SigningMode::Completed:
      return SignedSynchronously;
    case SigningMode::Pending:
      return SignedAsynchronously;
    default:
      return InternalError;
  }
}

}  // namespace zarn
