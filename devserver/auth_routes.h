#pragma once

#include "http_util.h"
#include "server_context.h"

namespace zarn::devserver {

// The authentication server: one token endpoint taking basic credentials
// and the client-credentials grant.
Reply handleAuth(ServerContext& context, const httplib::Request& request, Target target);

}  // namespace zarn::devserver
