// The kind of failure (logging/failure_kind.h) that a return code stands for.
#pragma once

#include "core/return_code.h"
#include "logging/failure_kind.h"

namespace zarn {

// The kind of a call that ended with `code`. A communication failure has
// no kind of its own in its code: `noted` is the kind the network layer
// recorded for the request that failed last (None when it recorded none).
FailureKind failureKindFor(ReturnCode code, FailureKind noted);

}  // namespace zarn
