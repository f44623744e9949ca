// Making and freeing libcurl multi handles without leaving anything in the
// host's process.
//
// libcurl (7.88) gives each multi handle a socket pair to wake it with, made
// without close-on-exec: every program the host exec()s would inherit it.
// makeMultiHandle() finds the pair of the new handle and marks it
// close-on-exec. freeMultiHandle() frees a handle without libcurl setting
// SIGPIPE to "ignore" for the whole process while it does (it would, for a
// handle whose transfers all used a share).
#pragma once

#include <curl/curl.h>

namespace zarn {

// A new multi handle with `maxConnects` as its connection limit; null when
// none can be made. Called by one thread at a time.
CURLM* makeMultiHandle(long maxConnects);

// Frees a multi handle that holds no transfers any more.
void freeMultiHandle(CURLM* multi);

}  // namespace zarn
