// Turns a token's configured keys into complete keys, or finds them at the
// service when it names none: reads certificates, finds the sign operation
// of keys named by SPID, Key ID and Content ID, and fetches public keys.
// This is where the catalogue talks to the server for its keys, when they
// are first asked for (and after a login for keys that had to wait for it).
#pragma once

#include <string>
#include <vector>

#include "catalogue_key.h"
#include "library_calls.h"
#include "module_config.h"
#include "outcome.h"

namespace zarn::catalogue {

struct LoadedKeys {
  std::vector<CatalogueKey> keys;
  // Keys the server could not tell about before the account authenticates.
  std::vector<KeyConfig> waiting;
  // The token names no keys and the service could not list them yet.
  bool discoveryWaiting = false;
};

// Ok; BadConfiguration for a key that the configuration gets wrong (a
// certificate that cannot be read or is for another key, no such sign
// operation or public key); otherwise the outcome of the failed library
// call. Every failure has its log line, naming the key.
// `mayWait`: a key that needs authentication is put in `waiting` instead.
Outcome loadKeys(const TokenConfig& token, const CallAs& as, const std::vector<KeyConfig>& configs,
                 bool mayWait, LoadedKeys& loaded);

// The keys of every sign operation the account may sign with (the
// permissions with "signers"): label = the operation's name, id = its
// GUID's bytes, the public key fetched by SPID and Key ID, a certificate
// from CERTIFICATE_DIR when it has <GUID>.pem or <label>.pem. Operations
// without a public key are left out with a warning.
Outcome discoverKeys(const TokenConfig& token, const CallAs& as, bool mayWait, LoadedKeys& loaded);

}  // namespace zarn::catalogue
