// The local time of a moment, as localtime_r() gives it, with one
// difference: a fork() never lands while a thread of the library is inside.
//
// The C library guards its time zone state with a lock of its own that a
// forked child does not get back: a child forked while another thread was
// in localtime_r() waits for that lock for good at its first local time.
// Every local time the library asks for comes through here, under a lock
// that the fork handlers take (fork_safe_mutex.h).
#pragma once

#include <ctime>

namespace zarn {

// False when the C library cannot tell (*out is then unspecified).
bool localTimeOf(std::time_t moment, std::tm* out);

}  // namespace zarn
