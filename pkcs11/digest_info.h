// The input of CKM_RSA_PKCS: a DER DigestInfo that the caller built over its
// own hash. The service signs digests, not arbitrary blocks, so only the
// exact DER of a SHA-256, SHA-384 or SHA-512 DigestInfo is taken.
#pragma once

#include "catalogue_names.h"
#include "mechanisms.h"

namespace zarn::pkcs11 {

// The hash algorithm and the digest; null for any other input.
const HashAlgorithm* readDigestInfo(const unsigned char* data, std::size_t length, Bytes& digest);

}  // namespace zarn::pkcs11
