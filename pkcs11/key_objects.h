// The objects a key shows: its private key (which signs through the
// service and is never extractable), its public key and, when configured,
// its certificate. All are token objects, public (seen without a login),
// and share the key's label and CKA_ID.
#pragma once

#include <vector>

#include "token_key.h"
#include "token_object.h"

namespace zarn::pkcs11 {

std::vector<TokenObject> objectsOf(const TokenKey& key);

}  // namespace zarn::pkcs11
