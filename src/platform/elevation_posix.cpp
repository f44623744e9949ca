#include "platform/elevation.h"

#include <unistd.h>

namespace zarn::platform {

bool processIsElevated() { return geteuid() == 0; }

}  // namespace zarn::platform
