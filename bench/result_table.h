// The printed outcome of a run: one table of every case, then one verdict
// per target.
#pragma once

#include <QList>

#include "sign_case.h"

namespace zarn::bench {

// Prints table and verdicts on stdout; true when every target that the
// cases cover is met and every case succeeded.
bool printResults(const QList<CaseResult>& results);

}  // namespace zarn::bench
