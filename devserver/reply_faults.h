#pragma once

#include "fault_store.h"
#include "http_util.h"
#include "server_context.h"

namespace zarn::devserver {

// Applies one "after" fault to a reply the handler produced.
void applyReplyFault(ServerContext& context, const Fault& fault, Reply& reply);

}  // namespace zarn::devserver
