/*
 * Joins the keys of a catalogue token to an object list and two login flags, all guarded by
 * mutex_. Calls that may reach the service run without that mutex, so a state query does not wait
 * for them. loginMutex_ is taken before mutex_.
 */
#include "token.h"

#include "key_objects.h"

namespace zarn::pkcs11 {

using catalogue::Outcome;

CK_RV returnValueFor(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return CKR_OK;
    case Outcome::NotLoggedIn:
      return CKR_USER_NOT_LOGGED_IN;
    case Outcome::WrongPassword:
      return CKR_PIN_INCORRECT;
    case Outcome::Unreachable:
      return CKR_DEVICE_ERROR;
    case Outcome::OutOfMemory:
      return CKR_HOST_MEMORY;
    case Outcome::BadConfiguration:
    case Outcome::Failed:
      return CKR_FUNCTION_FAILED;
  }
  // Reached only for a value outside the enumeration. With no default case, a compiler can still
  // warn about an outcome left out above.
  return CKR_FUNCTION_FAILED;
}

bool Token::loginRequired() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (authenticationNeeded_) return true;
  }
  return keys_->loginRequired() || keys_->keysWaitForLogin();
}

bool Token::loggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggedIn_;
}

CK_RV Token::logIn(CK_USER_TYPE userType, std::string pin) {
  // Holds a reference to the PIN and wipes it on every way out, early returns and exceptions
  // included.
  struct Wipe {
    std::string& secret;
    ~Wipe() { wipe(secret); }
  } wipeOnReturn{pin};
  if (userType != CKU_USER && userType != CKU_CONTEXT_SPECIFIC) return CKR_USER_TYPE_INVALID;
  // A second login waits here, then finds loggedIn_ set and returns without authenticating again.
  std::lock_guard<std::mutex> login(loginMutex_);
  bool needed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A context-specific login passes even when the user is logged in.
    if (userType == CKU_USER && loggedIn_) return CKR_USER_ALREADY_LOGGED_IN;
    needed = authenticationNeeded_;
  }
  // A persisted password is not enough once the service has refused a call or keys wait for a
  // login; the PIN is then used after all.
  needed = needed || keys_->keysWaitForLogin();
  const bool passwordless = !keys_->loginRequired();
  if (passwordless && !needed) {
    // The account signs with its persisted password: a PIN is not asked for.
  } else if (!pin.empty()) {
    const Outcome outcome = keys_->logIn(pin);
    if (outcome != Outcome::Ok) return returnValueFor(outcome);
  } else {
    // No PIN (a protected path, a host that logs in blindly): fine while the
    // account still holds a usable token.
    const Outcome outcome = keys_->checkSignedIn();
    if (outcome == Outcome::NotLoggedIn) {
      logError("C_Login: token " + quoted(label()) +
               ": the account must authenticate, and the PIN (its password) is empty");
      return CKR_PIN_INCORRECT;
    }
    if (outcome != Outcome::Ok) return returnValueFor(outcome);
    keys_->noteLoggedIn();
  }
  // The flags change only after success, so a failed login leaves them as they were.
  std::lock_guard<std::mutex> lock(mutex_);
  authenticationNeeded_ = false;
  loggedIn_ = true;
  return CKR_OK;
}

CK_RV Token::logOut() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!loggedIn_) return CKR_USER_NOT_LOGGED_IN;
  loggedIn_ = false;
  return CKR_OK;
}

void Token::endLogin() {
  std::lock_guard<std::mutex> lock(mutex_);
  loggedIn_ = false;
}

void Token::noteAuthenticationNeeded() {
  std::lock_guard<std::mutex> lock(mutex_);
  authenticationNeeded_ = true;
  // Without this the next C_Login would get CKR_USER_ALREADY_LOGGED_IN and the account could not
  // authenticate again.
  loggedIn_ = false;
}

CK_RV Token::refreshObjects() {
  std::vector<std::shared_ptr<const TokenKey>> keys;
  const Outcome outcome = keys_->keys(keys);
  std::lock_guard<std::mutex> lock(mutex_);
  // Goes on where the last refresh stopped: with 2 keys shown and 3 known, only the third adds
  // objects, and earlier handles stay valid. Keys that arrive along with a failure are added too.
  for (; keysShown_ < keys.size(); ++keysShown_) {
    const std::shared_ptr<const TokenKey>& key = keys[keysShown_];
    for (TokenObject& object : objectsOf(*key)) {
      objects_.push_back(std::make_shared<const ObjectEntry>(ObjectEntry{std::move(object), key}));
    }
  }
  return returnValueFor(outcome);
}

CK_RV Token::find(const CK_ATTRIBUTE* search, CK_ULONG count,
                  std::vector<CK_OBJECT_HANDLE>& found) {
  const CK_RV rv = refreshObjects();
  // A missing login does not fail the search; it answers with the objects known so far.
  if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN) return rv;
  std::lock_guard<std::mutex> lock(mutex_);
  found.clear();
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    // The shift by one keeps 0 free as the invalid handle.
    if (objects_[i]->object.matches(search, count)) found.push_back(i + 1);
  }
  return CKR_OK;
}

std::shared_ptr<const ObjectEntry> Token::object(CK_OBJECT_HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == 0 || handle > objects_.size()) return nullptr;
  return objects_[handle - 1];
}

CK_RV Token::sign(const TokenKey& key, Padding padding, const HashAlgorithm& hash,
                  const Bytes& digest, Bytes& signature) {
  const CK_RV rv = returnValueFor(keys_->sign(key, padding, hash, digest, signature));
  if (rv == CKR_USER_NOT_LOGGED_IN) noteAuthenticationNeeded();
  return rv;
}

}  // namespace zarn::pkcs11
