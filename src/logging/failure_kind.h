// What kind of failure ended a call: whether trying again later may help,
// the server refused, a login is needed, or the cause is on this side. The
// values are those of ZARN_ERROR_* in zarn.h. The call's error record keeps
// it (call_error.h); core/failure_kind.h derives it from a return code.
#pragma once

namespace zarn {

enum class FailureKind : int {
  None = 0,            // the call succeeded
  Transient = 1,       // the network or the service; a later attempt may pass
  Refused = 2,         // the server answered and refused
  Authentication = 3,  // a login is needed
  Local = 4,           // configuration, files, accounts, arguments, a bad reply
};

}  // namespace zarn
