// Reporting of failed OpenSSL calls through OpenSSL's per-thread error queue.
#pragma once

namespace zarn {

// True when `result` equals `expected`. Otherwise logs the function's name and
// the text of the oldest queued OpenSSL error, empties the rest of the queue
// (so no stale error is blamed on a later call) and returns false.
bool logOpenSslErrors(const char* function, int result, int expected);

}  // namespace zarn
