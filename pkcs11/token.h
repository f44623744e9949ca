// A token of the module, one per slot: a token of the key catalogue with
// the objects of its keys and the login state. Its keys are looked for at
// the first object search, never at C_Initialize.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue_names.h"
#include "key_catalogue.h"
#include "mechanisms.h"
#include "p11.h"
#include "token_key.h"
#include "token_object.h"

namespace zarn::pkcs11 {

struct ObjectEntry {
  TokenObject object;
  std::shared_ptr<const TokenKey> key;
};

class Token {
 public:
  Token(CK_SLOT_ID slot, std::shared_ptr<catalogue::CatalogueToken> keys)
      : slot_(slot), keys_(std::move(keys)) {}

  CK_SLOT_ID slot() const { return slot_; }
  const std::string& label() const { return keys_->label(); }

  // CKF_LOGIN_REQUIRED: unless the account has a persisted password, or
  // the service refused a call for want of authentication.
  bool loginRequired();
  bool loggedIn() const;

  // The PIN is the account's password (wiped here): with a PIN the account
  // authenticates, a wrong one is CKR_PIN_INCORRECT and an unreachable
  // service CKR_DEVICE_ERROR. An account with a persisted password needs
  // none, and its PIN is ignored.
  CK_RV logIn(CK_USER_TYPE userType, std::string pin);
  CK_RV logOut();
  // The last session is gone: the login ends with it.
  void endLogin();
  // A call was refused for want of authentication.
  void noteAuthenticationNeeded();

  // The objects matching the template; the first search looks for the
  // keys (CKR_DEVICE_ERROR when the service cannot be reached,
  // CKR_FUNCTION_FAILED for keys the configuration gets wrong).
  CK_RV find(const CK_ATTRIBUTE* search, CK_ULONG count, std::vector<CK_OBJECT_HANDLE>& found);
  // Null for a handle that is no object of this token.
  std::shared_ptr<const ObjectEntry> object(CK_OBJECT_HANDLE handle) const;

  // Through the service, checked against the key.
  CK_RV sign(const TokenKey& key, Padding padding, const HashAlgorithm& hash, const Bytes& digest,
             Bytes& signature);

 private:
  CK_RV refreshObjects();

  const CK_SLOT_ID slot_;
  const std::shared_ptr<catalogue::CatalogueToken> keys_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const ObjectEntry>> objects_;  // handle = index + 1
  std::size_t keysShown_ = 0;  // of the catalogue's keys, which only grow
  bool loggedIn_ = false;
  bool authenticationNeeded_ = false;

  std::mutex loginMutex_;  // one login at a time, held over its server calls
};

// The return value for a catalogue outcome.
CK_RV returnValueFor(catalogue::Outcome outcome);

}  // namespace zarn::pkcs11
