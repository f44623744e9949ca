// The provider's keys are the key catalogue's, the one the PKCS#11 module
// shows: the same configuration file, tokens, accounts and certificates.
#include <mutex>
#include <unordered_map>

#include "key_catalogue.h"
#include "key_service.h"
#include "module_log.h"

namespace zarn::provider {

namespace {

using catalogue::CatalogueKey;
using catalogue::CatalogueToken;
using catalogue::KeyCatalogue;
using catalogue::Outcome;

// What the provider keeps of a key: the catalogue's token and key.
struct Handle {
  std::shared_ptr<CatalogueToken> token;
  std::shared_ptr<const CatalogueKey> key;
};

struct State {
  std::mutex mutex;
  std::string path;
  std::shared_ptr<KeyCatalogue> catalogue;
  // One ServiceKey per catalogue key, so that a key keeps its identity.
  std::unordered_map<const CatalogueKey*, std::shared_ptr<const ServiceKey>> known;
};

// Never freed: OpenSSL's exit cleanup may still hold keys.
State& state() {
  static State* const instance = new State;
  return *instance;
}

const char* outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return "done";
    case Outcome::NotLoggedIn:
      return "the account must log in first (zarn account login)";
    case Outcome::WrongPassword:
      return "the password was refused";
    case Outcome::Unreachable:
      return "the service could not be reached or understood";
    case Outcome::BadConfiguration:
      return "the configuration is wrong";
    case Outcome::Failed:
      return "the request failed";
    case Outcome::OutOfMemory:
      return "out of memory";
  }
  return "failed";
}

// The outcome with the cause the catalogue logged (the library's own,
// zarn_last_error(), where the library was called).
std::string failure(Outcome outcome) {
  const std::string cause = catalogue::takeLastError();
  return std::string(outcomeText(outcome)) + (cause.empty() ? "" : ": " + cause);
}

std::shared_ptr<const ServiceKey> serviceKeyOf(State& s,
                                               const std::shared_ptr<CatalogueToken>& token,
                                               const std::shared_ptr<const CatalogueKey>& key) {
  auto found = s.known.find(key.get());
  if (found != s.known.end()) return found->second;
  auto made = std::make_shared<ServiceKey>();
  made->token = token->label();
  made->label = key->label;
  made->id.assign(key->id.begin(), key->id.end());
  made->modulus = key->publicKey.modulus;
  made->exponent = key->publicKey.exponent;
  made->certificate = key->certificateDer();
  made->handle = std::make_shared<const Handle>(Handle{token, key});
  s.known.emplace(key.get(), made);
  return made;
}

}  // namespace

// The state's lock is held while the catalogue opens, which logs: state
// first, then the log.
void lockServiceForFork() {
  state().mutex.lock();
  catalogue::lockLogForFork();
}

void unlockServiceAfterFork() {
  catalogue::unlockLogAfterFork();
  state().mutex.unlock();
}

void useConfiguration(const std::string& path) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.catalogue) s.path = path.empty() ? KeyCatalogue::configuredPath() : path;
}

bool serviceKeys(ServiceKeys& keys, std::string& error) {
  State& s = state();
  catalogue::takeLastError();
  std::shared_ptr<KeyCatalogue> opened;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.catalogue) {
      if (s.path.empty()) {
        error =
            "no configuration: give the provider's config parameter in openssl.cnf, or set "
            "ZARN_PKCS11_CONFIG";
        return false;
      }
      const Outcome outcome = KeyCatalogue::open(s.path, s.catalogue);
      if (outcome != Outcome::Ok) {
        error = failure(outcome);
        return false;
      }
    }
    opened = s.catalogue;
  }
  // Tokens are asked without the lock: the first asking may wait for the
  // server, and the catalogue serialises it per token.
  std::string problems;
  keys.clear();
  for (const auto& token : opened->tokens()) {
    std::vector<std::shared_ptr<const CatalogueKey>> found;
    const Outcome outcome = token->keys(found);
    if (outcome != Outcome::Ok) {
      problems += (problems.empty() ? "" : "; ") + std::string("token \"") + token->label() +
                  "\": " + failure(outcome);
    } else if (token->keysWaitForLogin()) {
      problems += (problems.empty() ? "" : "; ") + std::string("token \"") + token->label() +
                  "\": some keys appear once the account has logged in (zarn account login)";
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& key : found) keys.push_back(serviceKeyOf(s, token, key));
  }
  error = problems;
  return !keys.empty() || problems.empty();
}

bool signDigest(const ServiceKey& key, Padding padding, Digest digest, const Bytes& hash,
                Bytes& signature, std::string& error) {
  const auto* handle = static_cast<const Handle*>(key.handle.get());
  const catalogue::HashAlgorithm& algorithm = digest == Digest::Sha256   ? catalogue::kSha256
                                              : digest == Digest::Sha384 ? catalogue::kSha384
                                                                         : catalogue::kSha512;
  catalogue::takeLastError();
  const Outcome outcome = handle->token->sign(
      *handle->key,
      padding == Padding::Pss ? catalogue::Padding::Pss : catalogue::Padding::Pkcs1v15, algorithm,
      hash, signature);
  if (outcome == Outcome::Ok) return true;
  error = failure(outcome);
  return false;
}

}  // namespace zarn::provider
