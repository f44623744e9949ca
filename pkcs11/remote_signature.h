// A signature from the service: the digest goes out through
// zarn_sign_digest; a request that is still pending is asked for again,
// with pauses that double, until it is done or the bound has passed; the
// signature is checked against the token's key before it is handed out.
#pragma once

#include <chrono>
#include <string>

#include "bytes.h"
#include "mechanisms.h"
#include "p11.h"
#include "token_key.h"

namespace zarn::pkcs11 {

struct SignSettings {
  std::string clientConfig;
  std::chrono::milliseconds pendingTimeout{120000};
  std::chrono::milliseconds pollInterval{1000};
};

// CKR_OK with the signature (the key's size in bytes), or the return value
// of the failure after a log line with its cause: CKR_USER_NOT_LOGGED_IN,
// CKR_DEVICE_ERROR, CKR_FUNCTION_FAILED (a failed request, one still
// pending at the bound, a signature that does not verify).
CK_RV signRemotely(const SignSettings& settings, const TokenKey& key, Padding padding,
                   const HashAlgorithm& hash, const Bytes& digest, Bytes& signature);

}  // namespace zarn::pkcs11
