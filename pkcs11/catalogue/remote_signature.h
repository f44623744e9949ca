// A signature from the service: the digest goes out through
// zarn_sign_digest; a request that is still pending is asked for again,
// with pauses that double, until it is done or the bound has passed; the
// signature is checked against the token's key before it is handed out.
#pragma once

#include <chrono>
#include <string>

#include "bytes.h"
#include "catalogue_key.h"
#include "hash_algorithm.h"
#include "library_calls.h"
#include "outcome.h"

namespace zarn::catalogue {

struct SignSettings {
  CallAs as;
  std::chrono::milliseconds pendingTimeout{120000};
  std::chrono::milliseconds pollInterval{1000};
};

// Ok with the signature (the key's size in bytes), or the outcome of the
// failure after a log line with its cause: NotLoggedIn, Unreachable, Failed
// (a failed request, one still pending at the bound, a signature that does
// not verify).
Outcome signRemotely(const SignSettings& settings, const CatalogueKey& key, Padding padding,
                     const HashAlgorithm& hash, const Bytes& digest, Bytes& signature);

}  // namespace zarn::catalogue
