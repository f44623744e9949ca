// The signing mechanisms of the token: what each one signs, which hash the
// module computes for it, and which parameters it takes.
#pragma once

#include <cstddef>
#include <vector>

#include "hash_algorithm.h"
#include "p11.h"

namespace zarn::pkcs11 {

using catalogue::HashAlgorithm;
using catalogue::kSha256;
using catalogue::kSha384;
using catalogue::kSha512;
using catalogue::Padding;

struct Mechanism {
  CK_MECHANISM_TYPE type;
  Padding padding;
  // The hash the module computes over the data; null when the caller passes
  // the digest (RSA_PKCS: a DigestInfo; RSA_PKCS_PSS: the SHA-256 digest).
  const HashAlgorithm* moduleHash;
};

// The mechanism of `type`, or null for one the token does not have.
const Mechanism* findMechanism(CK_MECHANISM_TYPE type);
const std::vector<CK_MECHANISM_TYPE>& mechanismTypes();

// CKR_OK, or CKR_MECHANISM_PARAM_INVALID for parameters the service cannot
// honour: PSS only with SHA-256, MGF1-SHA-256 and a 32-byte salt; the
// others take none.
CK_RV checkParameters(const Mechanism& mechanism, const CK_MECHANISM& given);

// Key sizes in bits, for C_GetMechanismInfo.
inline constexpr CK_ULONG kMinKeyBits = 1024;
inline constexpr CK_ULONG kMaxKeyBits = 16384;

}  // namespace zarn::pkcs11
