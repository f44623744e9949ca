// The library side of the transport cases, run in a child process of its
// own so that it starts without open connections: signatures of one file
// through ZARN::sign_binary, from one thread or several at once.
#pragma once

#include <QString>

namespace zarn::bench {

// `threads` threads each sign the file `count` times, one call after the
// other; all threads start together. The wall-clock seconds of the whole,
// or a negative value with *error set when a call failed.
double runSignatures(const QString& config, const QString& file, int threads, int count,
                     QString* error);

}  // namespace zarn::bench
