/*
 * Keeps the token's mechanisms in one constant table that lookup, listing and the parameter
 * check's callers share. A new row therefore shows up in findMechanism, in mechanismTypes and in
 * the private key's CKA_ALLOWED_MECHANISMS together.
 */
#include "mechanisms.h"

#include <openssl/obj_mac.h>

namespace zarn::pkcs11 {

namespace {

const Mechanism kMechanisms[] = {
    {CKM_RSA_PKCS, Padding::Pkcs1v15, nullptr},
    {CKM_SHA256_RSA_PKCS, Padding::Pkcs1v15, &kSha256},
    {CKM_SHA384_RSA_PKCS, Padding::Pkcs1v15, &kSha384},
    {CKM_SHA512_RSA_PKCS, Padding::Pkcs1v15, &kSha512},
    {CKM_RSA_PKCS_PSS, Padding::Pss, nullptr},
    {CKM_SHA256_RSA_PKCS_PSS, Padding::Pss, &kSha256},
};

}  // namespace

// The result points into the constant table, so it stays valid and is not freed.
const Mechanism* findMechanism(CK_MECHANISM_TYPE type) {
  for (const Mechanism& mechanism : kMechanisms) {
    if (mechanism.type == type) return &mechanism;
  }
  return nullptr;
}

const std::vector<CK_MECHANISM_TYPE>& mechanismTypes() {
  // Built once, on the first call, in table order; C++ makes this initialisation thread-safe, so
  // callers can share the reference.
  static const std::vector<CK_MECHANISM_TYPE> types = [] {
    std::vector<CK_MECHANISM_TYPE> list;
    for (const Mechanism& mechanism : kMechanisms) list.push_back(mechanism.type);
    return list;
  }();
  return types;
}

CK_RV checkParameters(const Mechanism& mechanism, const CK_MECHANISM& given) {
  if (mechanism.padding == Padding::Pkcs1v15) {
    return given.pParameter == nullptr && given.ulParameterLen == 0 ? CKR_OK
                                                                    : CKR_MECHANISM_PARAM_INVALID;
  }
  // The service signs PSS with SHA-256, MGF1-SHA-256 and a salt as long as
  // the hash; any other request would get a signature the caller did not ask for.
  if (given.pParameter == nullptr || given.ulParameterLen != sizeof(CK_RSA_PKCS_PSS_PARAMS))
    return CKR_MECHANISM_PARAM_INVALID;
  // The length test above must come first, since this cast reads a whole structure from the
  // caller's memory. A 20-byte salt, for example, is refused because kSha256.size is 32.
  const auto* params = static_cast<const CK_RSA_PKCS_PSS_PARAMS*>(given.pParameter);
  if (params->hashAlg != CKM_SHA256 || params->mgf != CKG_MGF1_SHA256 ||
      params->sLen != kSha256.size)
    return CKR_MECHANISM_PARAM_INVALID;
  return CKR_OK;
}

}  // namespace zarn::pkcs11
