// The oracle of the targets that read keys and signatures: OpenSSL alone,
// apart from the library's crypto code, through the RSA checks every test
// shares (tests/common/rsa_check.h), and what makes a key worth a signature.
#pragma once

#include "rsa_check.h"

namespace zarn::fuzz {

// The exponent is odd and at least 3 and the modulus has 2048 significant
// bits or more: a key that a signature can prove something with.
bool isStrongKey(const test::RsaNumbers& key);

}  // namespace zarn::fuzz
