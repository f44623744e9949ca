// The web API definition that the harnesses over the server layer write for
// the library to read: every path, key and value it looks up, named as the
// stand-in server names them.
#pragma once

namespace zarn::test {

inline constexpr const char kDefinition[] = R"({
  "q_path": {"P1": "signops", "P2": "users", "P3": "projects", "P4": "requests",
             "P5": "token", "P6": "keys", "P7": "oauth"},
  "q_key": {"K1": "action", "K2": "tags", "K3": "project", "K5": "view", "K6": "proj"},
  "q_val": {"V1": "sign", "V2": "perms", "V3": "SPID", "V4": "CID", "V5": "KID",
            "V7": "search", "V8": "pubkey", "V9": "generic"}
})";

}  // namespace zarn::test
