/*
 * Opens the configured tokens and serves their keys, logins and signatures. KeyCatalogue::open
 * fetches no keys; a token does so at the first call of keys(), which the find methods go through
 * too. Keys that need a login stay in waiting_ or discoveryWaiting_; logIn marks them for another
 * try, which the next keys() makes. loadMutex_ lets one thread load at a time, while mutex_ guards
 * the fields and is not held during library calls. Where both are needed, loadMutex_ is taken
 * first.
 */
#include "key_catalogue.h"

#include <algorithm>
#include <cstdlib>

#include "key_loader.h"
#include "library_calls.h"
#include "library_documents.h"
#include "module_log.h"
#include "remote_signature.h"

namespace zarn::catalogue {

CatalogueToken::CatalogueToken(TokenConfig config) : config_(std::move(config)) {}

std::string CatalogueToken::account() const {
  if (!config_.accountName.empty()) return config_.accountName;
  // The library's own choice, as far as it can be known without reading
  // its configuration: ZARN_ACCOUNT, else the default account.
  const char* chosen = secure_getenv("ZARN_ACCOUNT");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  const CallOutcome listing = listAccounts();
  if (!listing.succeeded()) return {};
  for (const ListedAccount& listed : readAccountListing(listing.text)) {
    if (listed.isDefault) return listed.user;
  }
  return {};
}

bool CatalogueToken::loginRequired() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (loginRequired_) return *loginRequired_;
  }
  const std::string user = account();
  // A login counts as required unless the listing shows this account with a stored password; a
  // failed listing or an unlisted account leaves it so. The answer is kept, so later changes to
  // the listing are not seen.
  bool required = true;
  const CallOutcome listing = listAccounts();
  if (listing.succeeded()) {
    for (const ListedAccount& listed : readAccountListing(listing.text)) {
      if (listed.user == user) required = !listed.passwordPersisted;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  loginRequired_ = required;
  return required;
}

Outcome CatalogueToken::logIn(std::string& password) {
  // Wipes the caller's string on every way out, early returns included.
  struct Wipe {
    std::string& secret;
    ~Wipe() { wipe(secret); }
  } wipeOnReturn{password};
  if (password.empty()) {
    logError("token " + quoted(label()) + ": the PIN (the account's password) is empty");
    return Outcome::WrongPassword;
  }
  const std::string user = account();
  if (user.empty()) {
    logError("token " + quoted(label()) + ": no ACCOUNT_NAME and no default account to log in");
    return Outcome::Failed;
  }
  const CallOutcome outcome = authenticate(user, password, config_.clientConfig);
  if (!outcome.succeeded()) {
    logError("token " + quoted(label()) + ": authenticating account " + quoted(user) +
             " failed: " + outcome.description());
    // A refusal and a failure with no more specific outcome both reach the caller as a wrong
    // password; other outcomes pass unchanged.
    const Outcome result = outcomeOf(outcome);
    return result == Outcome::NotLoggedIn || result == Outcome::Failed ? Outcome::WrongPassword
                                                                       : result;
  }
  noteLoggedIn();
  return Outcome::Ok;
}

Outcome CatalogueToken::checkSignedIn() {
  const CallOutcome probe = fetchIdentity(CallAs{config_.clientConfig, config_.accountName});
  if (probe.succeeded()) return Outcome::Ok;
  const Outcome result = outcomeOf(probe);
  // Not being logged in is an ordinary answer to this question, so only other failures are logged.
  if (result != Outcome::NotLoggedIn) {
    logError("token " + quoted(label()) +
             ": asking who the account is failed: " + probe.description());
  }
  return result;
}

// Called by keys() with loadMutex_ held. The first run takes the configured keys, or discovery
// when none are configured; later runs take only what the last successful one left waiting. That
// state is copied under mutex_, which is then free for other threads while the library works.
Outcome CatalogueToken::loadPending() {
  bool first = false;
  std::vector<KeyConfig> waiting;
  bool discovery = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    first = !started_;
    started_ = true;
    waiting = first ? config_.keys : waiting_;
    discovery = first ? config_.keys.empty() : discoveryWaiting_;
  }
  if (!first && waiting.empty() && !discovery) return Outcome::Ok;

  const CallAs as{config_.clientConfig, config_.accountName};
  LoadedKeys loaded;
  const Outcome outcome = discovery ? discoverKeys(config_, as, true, loaded)
                                    : loadKeys(config_, as, waiting, true, loaded);
  std::lock_guard<std::mutex> lock(mutex_);
  if (outcome != Outcome::Ok) {
    // Tried again at the next search.
    if (first) started_ = false;
    return outcome;
  }
  for (CatalogueKey& key : loaded.keys) {
    bool known = false;
    // Ids must stay unique, since findById returns the first match. The key already present stays
    // and the new one is dropped.
    for (const auto& existing : keys_) known |= existing->id == key.id;
    if (known) {
      logError("key " + quoted(key.label) + ": its sign operation is also another key's");
      continue;
    }
    keys_.push_back(std::make_shared<const CatalogueKey>(std::move(key)));
  }
  waiting_ = std::move(loaded.waiting);
  discoveryWaiting_ = loaded.discoveryWaiting;
  if (first) {
    for (const KeyConfig& key : waiting_) {
      logWarning("key " + quoted(key.label) + " appears once the account has logged in (C_Login)");
    }
    if (discoveryWaiting_)
      logWarning("token " + quoted(label()) + ": its keys appear once the account has logged in");
  }
  return Outcome::Ok;
}

Outcome CatalogueToken::keys(std::vector<std::shared_ptr<const CatalogueKey>>& keys) {
  Outcome outcome = Outcome::Ok;
  {
    // A second caller waits here until the running load is over and, if that succeeded, finds
    // started_ set and does not load again.
    std::lock_guard<std::mutex> load(loadMutex_);
    bool again = false;
    {
      // Has its own scope because loadPending locks mutex_ itself, and one thread cannot lock a
      // std::mutex twice.
      std::lock_guard<std::mutex> lock(mutex_);
      again = !started_ || retryWaiting_;
      retryWaiting_ = false;
    }
    if (again) outcome = loadPending();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A copy of the pointers, so the caller can go through them without the lock. After a failed
  // load it holds the keys known so far.
  keys = keys_;
  return outcome;
}

bool CatalogueToken::keysWaitForLogin() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !waiting_.empty() || discoveryWaiting_;
}

void CatalogueToken::noteLoggedIn() {
  std::lock_guard<std::mutex> lock(mutex_);
  retryWaiting_ = !waiting_.empty() || discoveryWaiting_;
}

std::shared_ptr<const CatalogueKey> CatalogueToken::findByLabel(const std::string& wanted) {
  std::vector<std::shared_ptr<const CatalogueKey>> all;
  keys(all);
  for (const auto& key : all) {
    if (key->label == wanted) return key;
  }
  return nullptr;
}

std::shared_ptr<const CatalogueKey> CatalogueToken::findById(const Bytes& id) {
  std::vector<std::shared_ptr<const CatalogueKey>> all;
  keys(all);
  for (const auto& key : all) {
    // The sizes are compared first because std::equal takes its length from id alone and could
    // read past the key's 16 bytes.
    if (id.size() == key->id.size() && std::equal(id.begin(), id.end(), key->id.begin()))
      return key;
  }
  return nullptr;
}

Outcome CatalogueToken::sign(const CatalogueKey& key, Padding padding, const HashAlgorithm& hash,
                             const Bytes& digest, Bytes& signature) {
  const SignSettings settings{CallAs{config_.clientConfig, config_.accountName},
                              std::chrono::milliseconds(config_.pendingTimeoutMs),
                              std::chrono::milliseconds(config_.pollIntervalMs)};
  return signRemotely(settings, key, padding, hash, digest, signature);
}

std::string KeyCatalogue::configuredPath() {
  // secure_getenv gives null when the process runs with raised privileges, as a set-user-ID
  // program does, so the variable is then ignored and the path is empty.
  const char* path = secure_getenv("ZARN_PKCS11_CONFIG");
  return path != nullptr ? std::string(path) : std::string();
}

Outcome KeyCatalogue::open(const std::string& path, std::shared_ptr<KeyCatalogue>& catalogue) {
  // Built aside and handed over at the end, so on failure catalogue keeps what it had.
  auto made = std::make_shared<KeyCatalogue>();
  std::string error;
  // libzarn first: the file is read in the library's INI grammar.
  if (!libraryAvailable(error)) {
    logError(error);
    return Outcome::Failed;
  }
  if (!readModuleConfig(path, made->config_, error)) {
    logError(error);
    return Outcome::BadConfiguration;
  }
  for (const TokenConfig& token : made->config_.tokens) {
    made->tokens_.push_back(std::make_shared<CatalogueToken>(token));
    logInfo("token " + quoted(token.tokenLabel) + " of " + quoted(path) + ": " +
            (token.keys.empty() ? std::string("keys found at the service")
                                : std::to_string(token.keys.size()) + " configured keys"));
  }
  catalogue = std::move(made);
  return Outcome::Ok;
}

std::shared_ptr<CatalogueToken> KeyCatalogue::token(const std::string& label) const {
  for (const auto& token : tokens_) {
    if (token->label() == label) return token;
  }
  return nullptr;
}

}  // namespace zarn::catalogue
