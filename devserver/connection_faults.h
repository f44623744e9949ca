#pragma once

#include <httplib.h>

#include "fault_store.h"
#include "http_util.h"
#include "server_context.h"

namespace zarn::devserver {

// Faults that take a request's connection away from httplib: nothing it
// writes afterwards reaches the client.

// Closes the connection (a FIN), or resets it (an RST), without a reply.
void abandonConnection(const httplib::Request& request, bool reset);

// Writes the reply as HTTP/1.1 itself, cut after half its body or one byte
// every fault.ms, then closes the connection. A drip ends early when the
// server stops or the client has gone.
void writeFaultyReply(ServerContext& context, const httplib::Request& request, const Fault& fault,
                      const Reply& reply);

}  // namespace zarn::devserver
