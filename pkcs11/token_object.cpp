/*
 * Holds attribute values as raw bytes by type, beside a set of types marked sensitive. Searching
 * compares bytes and reading copies them, and both consult the sensitive set, so a marked type
 * stays hidden even if a value was stored for it.
 */
#include "token_object.h"

#include <cstring>

namespace zarn::pkcs11 {

void TokenObject::setBool(CK_ATTRIBUTE_TYPE type, bool value) {
  values_[type] = Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)};
}

// Stored in the machine's own byte order and width, the form in which a host passes a CK_ULONG, so
// matches() can compare bytes directly.
void TokenObject::setUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  values_[type] = std::move(bytes);
}

// An empty template matches every object.
bool TokenObject::matches(const CK_ATTRIBUTE* search, CK_ULONG count) const {
  for (CK_ULONG i = 0; i < count; ++i) {
    const auto found = values_.find(search[i].type);
    if (found == values_.end() || sensitive_.count(search[i].type) != 0) return false;
    const Bytes& value = found->second;
    if (search[i].ulValueLen != value.size()) return false;
    if (!value.empty() && (search[i].pValue == nullptr ||
                           std::memcmp(search[i].pValue, value.data(), value.size()) != 0))
      return false;
  }
  return true;
}

CK_RV TokenObject::read(CK_ATTRIBUTE* wanted, CK_ULONG count) const {
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_ATTRIBUTE& entry = wanted[i];
    if (sensitive_.count(entry.type) != 0) {
      entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_ATTRIBUTE_SENSITIVE;
      // Goes on after a failure, so the remaining entries are still filled.
      continue;
    }
    const auto found = values_.find(entry.type);
    if (found == values_.end()) {
      entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_ATTRIBUTE_TYPE_INVALID;
      continue;
    }
    const Bytes& value = found->second;
    if (entry.pValue == nullptr) {
      entry.ulValueLen = value.size();
    } else if (entry.ulValueLen < value.size()) {
      // A 4-byte buffer for an 8-byte value receives nothing, not a truncated copy.
      entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
      result = CKR_BUFFER_TOO_SMALL;
    } else {
      if (!value.empty()) std::memcpy(entry.pValue, value.data(), value.size());
      entry.ulValueLen = value.size();
    }
  }
  return result;
}

CK_OBJECT_CLASS TokenObject::objectClass() const {
  const auto found = values_.find(CKA_CLASS);
  // Stays in place when the class is missing or has an unexpected size; C_SignInit then refuses
  // the object as a key.
  CK_OBJECT_CLASS value = CKO_VENDOR_DEFINED;
  if (found != values_.end() && found->second.size() == sizeof value)
    std::memcpy(&value, found->second.data(), sizeof value);
  return value;
}

}  // namespace zarn::pkcs11
