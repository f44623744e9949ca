// `zarn sign FILE FILE...`: many files in one process, over the connection
// the library keeps, some at a time.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

#include "command_context.h"
#include "request_poller.h"
#include "sign_call.h"
#include "sign_outputs.h"

namespace zarn::cli {

struct BatchSettings {
  QByteArray configPath;
  SignTarget target;
  int jobs = 1;                      // calls at a time
  std::optional<WaitSettings> wait;  // --wait: each pending request is waited for
};

// Signs every file, `jobs` at a time, and writes one JSON line per file, in
// the order given, as soon as it and those before it are done:
//   {"file": "a.bin", "status": "signed", "code": "0x00000002",
//    "request_id": "...", "signature_file": "/abs/a.bin.sig"}
// status is "signed", "pending", "failed", "authentication_needed" or
// "communication_failure" (the file's exit status 0, 2, 1, 3, 4);
// "public_key_file" is there when asked for, "error" on a failure; a value
// not known (no request, no file written) is null. Failures
// are also told on stderr, in the same order; on a terminal a summary line
// ends the run. Returns the worst exit status of all files (worseExit).
int signBatch(const CommandContext& context, const QStringList& files,
              const BatchSettings& settings, const SignOutputs::BatchPaths& paths);

}  // namespace zarn::cli
