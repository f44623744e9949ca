// One object of the token (a private key, a public key or a certificate)
// as a set of attribute values, with the search and read rules of the
// standard interface.
#pragma once

#include <map>
#include <set>

#include "catalogue_names.h"
#include "p11.h"

namespace zarn::pkcs11 {

class TokenObject {
 public:
  void set(CK_ATTRIBUTE_TYPE type, Bytes value) { values_[type] = std::move(value); }
  void setBool(CK_ATTRIBUTE_TYPE type, bool value);
  void setUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  // An attribute the object has but never reveals.
  void setSensitive(CK_ATTRIBUTE_TYPE type) { sensitive_.insert(type); }

  // Every attribute of the template is present with exactly that value.
  bool matches(const CK_ATTRIBUTE* search, CK_ULONG count) const;

  // C_GetAttributeValue: fills each entry (or its length for a null
  // pValue) and gives CK_UNAVAILABLE_INFORMATION for sensitive, unknown and
  // too small entries; the result is the last such failure, or CKR_OK.
  CK_RV read(CK_ATTRIBUTE* wanted, CK_ULONG count) const;

  CK_OBJECT_CLASS objectClass() const;

 private:
  std::map<CK_ATTRIBUTE_TYPE, Bytes> values_;
  std::set<CK_ATTRIBUTE_TYPE> sensitive_;
};

}  // namespace zarn::pkcs11
