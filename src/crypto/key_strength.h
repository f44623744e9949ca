// Whether a public key that the signing server returned can prove anything.
// With the exponent 1 every "signature" equal to the padded digest verifies,
// and an even exponent or a short modulus is no RSA key worth trusting; such
// keys are refused before any signature is checked against them. The check
// belongs to the keys taken from server replies, not to the verifier, which
// stays a plain RSA verification for any key it is given.
#pragma once

#include "core/return_code.h"

namespace zarn {

class PublicKey;

inline constexpr int kMinimumModulusBits = 2048;

// Ok for an odd exponent of 3 or more with a modulus of at least 2048 bits
// (leading zero bytes do not count); PublicKeyError with an error line
// naming the fault otherwise.
ReturnCode checkReturnedKeyStrength(const PublicKey& key);

}  // namespace zarn
