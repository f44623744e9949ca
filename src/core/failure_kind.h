// What kind of failure ended a call: whether trying again later may help,
// the server refused, a login is needed, or the cause is on this side. The
// values are those of ZARN_ERROR_* in zarn.h.
#pragma once

#include "core/return_code.h"

namespace zarn {

enum class FailureKind : int {
  None = 0,            // the call succeeded
  Transient = 1,       // the network or the service; a later attempt may pass
  Refused = 2,         // the server answered and refused
  Authentication = 3,  // a login is needed
  Local = 4,           // configuration, files, accounts, arguments, a bad reply
};

// The kind of a call that ended with `code`. A communication failure has
// no kind of its own in its code: `noted` is the kind the network layer
// recorded for the request that failed last (None when it recorded none).
FailureKind failureKindFor(ReturnCode code, FailureKind noted);

}  // namespace zarn
