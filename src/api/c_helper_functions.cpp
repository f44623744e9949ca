// The helpers of the C interface, which serve callers of both interfaces.
#include "zarn.h"

#include <cstdint>

#include "core/return_code.h"
#include "logging/call_error.h"
#include "zarn_revision.h"

extern "C" {

// Every text and buffer the library hands out is a new[] char array.
void zarn_free(void* p) { delete[] static_cast<char*>(p); }

const char* zarn_last_error(void) { return zarn::log::lastCallError(); }

const char* zarn_code_message(int code) {
  return zarn::returnCodeMessage(static_cast<zarn::ReturnCode>(static_cast<std::uint32_t>(code)));
}

const char* zarn_version(void) { return ZARN_VERSION; }

const char* zarn_revision(void) { return ZARN_REVISION; }

}  // extern "C"
