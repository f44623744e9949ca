// Turns the configured keys into complete keys: reads certificates, finds
// the sign operation of keys named by SPID, Key ID and Content ID, and
// fetches public keys. This is where the module talks to the server while
// it starts (and at C_Login for keys that had to wait for it); searching
// and reading objects never does.
#pragma once

#include <string>
#include <vector>

#include "module_config.h"
#include "p11.h"
#include "token_key.h"

namespace zarn::pkcs11 {

struct LoadedKeys {
  std::vector<TokenKey> keys;
  // Keys the server could not tell about before the account authenticates.
  std::vector<KeyConfig> waiting;
};

// CKR_OK; CKR_ARGUMENTS_BAD for a key that the configuration gets wrong (a
// certificate that cannot be read or is for another key, no such sign
// operation or public key); otherwise the return value of the failed
// library call. Every failure has its log line, naming the key.
// `mayWait`: a key that needs authentication is put in `waiting` instead.
CK_RV loadKeys(const std::string& clientConfig, const std::vector<KeyConfig>& configs, bool mayWait,
               LoadedKeys& loaded);

}  // namespace zarn::pkcs11
