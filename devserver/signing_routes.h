#pragma once

#include "http_util.h"
#include "server_context.h"

namespace zarn::devserver {

// The signing server: every route needs a bearer token that the
// authentication listener issued and that has not expired.
Reply handleSigning(ServerContext& context, const httplib::Request& request, Target target);

}  // namespace zarn::devserver
