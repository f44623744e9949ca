// Whether the process runs with the rights of the system's administrator.
#pragma once

namespace zarn::platform {

// True when the process runs elevated: an effective user id of 0 on POSIX.
// A failed query counts as not elevated.
bool processIsElevated();

}  // namespace zarn::platform
