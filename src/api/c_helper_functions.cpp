// The helpers of the C interface, which serve callers of both interfaces.
#include "zarn.h"

#include <cstdint>

#include "core/failure_kind.h"
#include "core/return_code.h"
#include "logging/call_error.h"
#include "zarn_revision.h"

static_assert(static_cast<int>(zarn::FailureKind::None) == ZARN_ERROR_NONE &&
                  static_cast<int>(zarn::FailureKind::Transient) == ZARN_ERROR_TRANSIENT &&
                  static_cast<int>(zarn::FailureKind::Refused) == ZARN_ERROR_REFUSED &&
                  static_cast<int>(zarn::FailureKind::Authentication) ==
                      ZARN_ERROR_AUTHENTICATION &&
                  static_cast<int>(zarn::FailureKind::Local) == ZARN_ERROR_LOCAL,
              "the failure kinds are those of the C header");

extern "C" {

// Every text and buffer the library hands out is a new[] char array.
void zarn_free(void* p) { delete[] static_cast<char*>(p); }

const char* zarn_last_error(void) { return zarn::log::lastCallError(); }

int zarn_last_error_kind(void) { return static_cast<int>(zarn::log::lastCallErrorKind()); }

const char* zarn_code_message(int code) {
  return zarn::returnCodeMessage(static_cast<zarn::ReturnCode>(static_cast<std::uint32_t>(code)));
}

const char* zarn_version(void) { return ZARN_VERSION; }

const char* zarn_revision(void) { return ZARN_REVISION; }

}  // extern "C"
