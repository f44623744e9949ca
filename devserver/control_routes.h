#pragma once

#include <httplib.h>

#include "server_context.h"

namespace zarn::devserver {

// The plain-HTTP control listener of tests: the request record, the live
// data and the faults. It is not recorded itself.
void registerControlRoutes(httplib::Server& server, ServerContext& context);

}  // namespace zarn::devserver
