// The helpers of the C interface, which serve callers of both interfaces.
#include "zarn.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/call_options.h"
#include "core/failure_kind.h"
#include "core/return_code.h"
#include "logging/call_error.h"
#include "logging/log_handler.h"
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

const char* zarn_last_log_file(void) { return zarn::LogHandler::lastFile(); }

const char* zarn_version(void) { return ZARN_VERSION; }

const char* zarn_revision(void) { return ZARN_REVISION; }

int zarn_set_call_options(const zarn_call_options* options, int* code) {
  const auto refuse = [code] {
    if (code != nullptr) *code = static_cast<int>(zarn::InvalidInput);
    return ZARN_STATUS_FAILED;
  };
  constexpr std::size_t kAccountEnd = offsetof(zarn_call_options, account) + sizeof(const char*);
  constexpr std::size_t kMaxAccountBytes = 256;
  if (options == nullptr || options->size < kAccountEnd) return refuse();
  zarn::CallOptions taken;
  if (options->account != nullptr) {
    const std::size_t length = strnlen(options->account, kMaxAccountBytes + 1);
    if (length > kMaxAccountBytes) return refuse();
    for (std::size_t i = 0; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(options->account[i]);
      if (byte < 0x20 || byte == 0x7f) return refuse();
    }
    taken.account = QString::fromUtf8(options->account, static_cast<int>(length));
  }
  // Members the host's header did not have yet keep their defaults.
  if (options->size >= offsetof(zarn_call_options, retry_attempts) + sizeof(int)) {
    if (options->retry_attempts < 0) return refuse();
    taken.retryAttempts = options->retry_attempts;
  }
  if (options->size >= offsetof(zarn_call_options, time_limit_ms) + sizeof(std::uint32_t)) {
    taken.timeLimitMs = options->time_limit_ms;
  }
  zarn::setCallOptions(taken);
  if (code != nullptr) *code = static_cast<int>(zarn::Ok);
  return ZARN_STATUS_OK;
}

void zarn_clear_call_options(void) { zarn::clearCallOptions(); }

}  // extern "C"
