// libzarn, loaded when the first configuration is opened and never
// unloaded: a host that only loads the module or provider (p11-kit loads
// every registered module into every program that uses it) pays for
// neither libzarn nor Qt. The functions are those of zarn.h, called through
// pointers.
#pragma once

#include <string>

#include "zarn.h"

namespace zarn::catalogue {

struct ZarnLibrary {
  decltype(&zarn_sign_digest) signDigest;
  decltype(&zarn_fetch_request_id) fetchRequestId;
  decltype(&zarn_kvb_fetch_user_permissions) kvbFetchUserPermissions;
  decltype(&zarn_kvb_fetch_public_key) kvbFetchPublicKey;
  decltype(&zarn_get_identity) getIdentity;
  decltype(&zarn_list_accounts) listAccounts;
  decltype(&zarn_authenticate) authenticate;
  decltype(&zarn_set_call_options) setCallOptions;
  decltype(&zarn_clear_call_options) clearCallOptions;
  decltype(&zarn_free) free;
  decltype(&zarn_last_error) lastError;
  decltype(&zarn_last_error_kind) lastErrorKind;
  decltype(&zarn_code_message) codeMessage;
  decltype(&zarn_parse_ini) parseIni;
};

// The library (loaded at the first call, by its SONAME "libzarn.so.0"
// through the loading object's run path), or null with `error` set.
const ZarnLibrary* loadZarnLibrary(std::string& error);

// The library once loaded, else null; never loads it.
const ZarnLibrary* loadedZarnLibrary();

}  // namespace zarn::catalogue
