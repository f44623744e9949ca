// The calling thread's call options (zarn_set_call_options): what a host
// chose for the server-bound calls it makes on that thread. Thread-local,
// so calls on other threads never see them.
#pragma once

#include <QString>
#include <cstdint>

namespace zarn {

struct CallOptions {
  QString account;                // empty: the usual choice
  int retryAttempts = 0;          // 0: the library's setting
  std::uint32_t timeLimitMs = 0;  // 0: the library's setting
};

// The options of the calling thread (all defaults when none were set).
const CallOptions& callOptions();
void setCallOptions(const CallOptions& options);
void clearCallOptions();

}  // namespace zarn
