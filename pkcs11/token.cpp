#include "token.h"

#include "account_config.h"
#include "key_loader.h"
#include "key_objects.h"
#include "library_calls.h"
#include "library_documents.h"
#include "module_log.h"
#include "zarn.h"

namespace zarn::pkcs11 {

CK_RV Token::create(const std::string& configPath, std::shared_ptr<Token>& token) {
  std::shared_ptr<Token> made(new Token);
  std::string error;
  if (!readModuleConfig(configPath, made->config_, error)) {
    logError(error);
    return CKR_ARGUMENTS_BAD;
  }
  made->libraryConfig_ = made->config_.clientConfig;
  if (!made->config_.accountName.empty() &&
      !writeAccountConfig(made->config_.clientConfig, made->config_.accountName,
                          made->libraryConfig_, error)) {
    logError("the client configuration for ACCOUNT_NAME " + quoted(made->config_.accountName) +
             " cannot be written: " + error);
    return CKR_FUNCTION_FAILED;
  }
  LoadedKeys loaded;
  const CK_RV rv = loadKeys(made->libraryConfig_, made->config_.keys, true, loaded);
  if (rv != CKR_OK) return rv == CKR_ARGUMENTS_BAD ? rv : CKR_FUNCTION_FAILED;
  made->addKeys(std::move(loaded.keys));
  made->waiting_ = std::move(loaded.waiting);
  for (const KeyConfig& key : made->waiting_) {
    logWarning("key " + quoted(key.label) + " appears once the account has logged in (C_Login)");
  }
  logInfo("token " + quoted(made->config_.tokenLabel) + " of " + quoted(configPath) + ": " +
          std::to_string(made->objects_.size()) + " objects");
  token = std::move(made);
  return CKR_OK;
}

SignSettings Token::signSettings() const {
  return SignSettings{libraryConfig_, std::chrono::milliseconds(config_.pendingTimeoutMs),
                      std::chrono::milliseconds(config_.pollIntervalMs)};
}

bool Token::loginRequired() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return authenticationNeeded_ || !waiting_.empty();
}

bool Token::loggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loggedIn_;
}

void Token::addKeys(std::vector<TokenKey> keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TokenKey& key : keys) {
    auto shared = std::make_shared<const TokenKey>(std::move(key));
    for (TokenObject& object : objectsOf(*shared)) {
      objects_.push_back(
          std::make_shared<const ObjectEntry>(ObjectEntry{std::move(object), shared}));
    }
  }
}

CK_RV Token::logIn(CK_USER_TYPE userType, std::string pin) {
  struct Wipe {
    std::string& secret;
    ~Wipe() { wipe(secret); }
  } wipeOnReturn{pin};
  if (userType != CKU_USER && userType != CKU_CONTEXT_SPECIFIC) return CKR_USER_TYPE_INVALID;
  std::lock_guard<std::mutex> login(loginMutex_);
  bool needed = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (userType == CKU_USER && loggedIn_) return CKR_USER_ALREADY_LOGGED_IN;
    needed = authenticationNeeded_ || !waiting_.empty();
  }
  // Whether the account has a token (or a password to get one) only the
  // library knows: asked only when a PIN comes that might be needed.
  if (!needed && !pin.empty()) {
    const CallOutcome probe = fetchIdentity(libraryConfig_);
    if (probe.status == ZARN_STATUS_AUTHENTICATION_NEEDED) {
      needed = true;
    } else if (!probe.succeeded()) {
      logError("C_Login: asking who the account is failed: " + probe.description());
      return returnValueFor(probe);
    }
  }
  if (needed) {
    const CK_RV rv = authenticateWith(pin);
    if (rv != CKR_OK) return rv;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  loggedIn_ = true;
  return CKR_OK;
}

CK_RV Token::authenticateWith(std::string& password) {
  if (password.empty()) {
    logError("C_Login: the account must authenticate, and the PIN (its password) is empty");
    return CKR_PIN_INCORRECT;
  }
  std::string account = config_.accountName;
  if (account.empty()) {
    const CallOutcome listing = listAccounts();
    account = listing.succeeded() ? defaultAccount(listing.text) : std::string();
    if (account.empty()) {
      logError("C_Login: no ACCOUNT_NAME and no default account to log in");
      return CKR_FUNCTION_FAILED;
    }
  }
  const CallOutcome outcome = authenticate(account, password, libraryConfig_);
  if (!outcome.succeeded()) {
    logError("C_Login: authenticating account " + quoted(account) +
             " failed: " + outcome.description());
    const CK_RV rv = returnValueFor(outcome);
    return rv == CKR_USER_NOT_LOGGED_IN ? CKR_PIN_INCORRECT : rv;
  }
  std::vector<KeyConfig> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    authenticationNeeded_ = false;
    waiting = waiting_;
  }
  if (waiting.empty()) return CKR_OK;
  LoadedKeys loaded;
  const CK_RV rv = loadKeys(libraryConfig_, waiting, false, loaded);
  if (rv != CKR_OK) return rv == CKR_ARGUMENTS_BAD ? CKR_FUNCTION_FAILED : rv;
  for (const TokenKey& key : loaded.keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : objects_) {
      if (entry->key->id == key.id) {
        logError("key " + quoted(key.label) + ": its sign operation is also key " +
                 quoted(entry->key->label) + "'s");
        return CKR_FUNCTION_FAILED;
      }
    }
  }
  addKeys(std::move(loaded.keys));
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_.clear();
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
  loggedIn_ = false;
}

std::vector<CK_OBJECT_HANDLE> Token::find(const CK_ATTRIBUTE* search, CK_ULONG count) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CK_OBJECT_HANDLE> handles;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    if (objects_[i]->object.matches(search, count)) handles.push_back(i + 1);
  }
  return handles;
}

std::shared_ptr<const ObjectEntry> Token::object(CK_OBJECT_HANDLE handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (handle == 0 || handle > objects_.size()) return nullptr;
  return objects_[handle - 1];
}

}  // namespace zarn::pkcs11
