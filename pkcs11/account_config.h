// The library takes the account of a call from the client configuration
// (its ACCOUNT_NAME, else the default account). For a module configuration
// with its own ACCOUNT_NAME the module therefore hands the library a copy of
// the client configuration with that account in it: a file of the user's,
// under $XDG_RUNTIME_DIR/zarn-pkcs11 (or ~/.cache/zarn-pkcs11), named after
// the configuration and the account, rewritten whole at each C_Initialize
// and left in place, since another process may be using it.
#pragma once

#include <string>

namespace zarn::pkcs11 {

// The path of that copy in `path`; false with `error` set when it cannot
// be written.
bool writeAccountConfig(const std::string& clientConfig, const std::string& account,
                        std::string& path, std::string& error);

}  // namespace zarn::pkcs11
