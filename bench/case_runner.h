// The parent's side of a case: re-runs this program as a child for one
// (mode, size), so that the child's peak resident memory is that case's.
#pragma once

#include <QString>

#include "bench_options.h"
#include "sign_case.h"

namespace zarn::bench {

// Runs the case in a child process with HOME at `home` and the file
// credential store; a payload case writes its reference body to bodyFile.
// The result's error is set when the child failed.
CaseResult runCaseInChild(const CaseSpec& benchCase, const QString& config, const QString& home,
                          int repetitions, const QString& bodyFile);

}  // namespace zarn::bench
