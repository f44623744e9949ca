// The module's own check of every signature before it reaches the caller:
// against the token's public key (the one its objects show), over the
// digest that was sent. The library checks a signature against the key the
// server returned with it, and not at all for a request that finished after
// being pending, so this check is what ties the signature to the token.
#pragma once

#include "bytes.h"
#include "hash_algorithm.h"
#include "rsa_public_key.h"

namespace zarn::catalogue {

// PKCS#1 v1.5 over a DigestInfo of `hash`, or PSS with SHA-256, MGF1-SHA-256
// and a 32-byte salt.
bool signatureVerifies(const RsaPublicKey& key, Padding padding, const HashAlgorithm& hash,
                       const Bytes& digest, const Bytes& signature);

}  // namespace zarn::catalogue
