/*
 * Keeps one options object per thread, built with defaults on first use; a reference handed out
 * shows later changes.
 */
#include "core/call_options.h"

namespace zarn {

namespace {

CallOptions& threadOptions() {
  thread_local CallOptions options;
  return options;
}

}  // namespace

const CallOptions& callOptions() { return threadOptions(); }

void setCallOptions(const CallOptions& options) { threadOptions() = options; }

void clearCallOptions() { threadOptions() = CallOptions{}; }

}  // namespace zarn
