// Errors that say the process or the system ran out of something (open
// descriptors, memory), not that a file or a setting is wrong. A call that
// meets one says so, with the system's own reason, and never reports it as a
// fault of its configuration: the same call passes once the host has room.
#pragma once

#include <cerrno>
#include <cstring>

namespace zarn {

inline bool isOutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

}  // namespace zarn
