// The key catalogue: the tokens of a configuration file (see
// module_config.h), each signing as its own account, with their keys,
// public keys and certificates, and signing through libzarn with every
// signature checked against the key before it is handed out. Shared by the
// PKCS#11 module and the OpenSSL provider; it reaches the library only
// through zarn.h, loading it when a configuration is opened (the library
// reads the file, in its own INI grammar).
//
// Threads: every function may be called from any thread. Nothing here
// calls OpenSSL or the library from a destructor.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "catalogue_key.h"
#include "hash_algorithm.h"
#include "module_config.h"
#include "outcome.h"

namespace zarn::catalogue {

class CatalogueToken {
 public:
  explicit CatalogueToken(TokenConfig config);
  CatalogueToken(const CatalogueToken&) = delete;
  CatalogueToken& operator=(const CatalogueToken&) = delete;

  const TokenConfig& config() const { return config_; }
  const std::string& label() const { return config_.tokenLabel; }

  // The account must log in with its password before it signs: unless it
  // has a persisted password. Asks the library's account listing once.
  bool loginRequired();

  // Authenticates the token's account with `password` (wiped here, never
  // logged): Ok, WrongPassword, Unreachable, or Failed (no account to log
  // in). Keys that waited for a login are found at the next keys().
  Outcome logIn(std::string& password);

  // Whether the account can sign without a password now (it holds a usable
  // token, or a persisted password): Ok, NotLoggedIn, Unreachable, Failed.
  Outcome checkSignedIn();

  // The token's keys. The first call reads certificates and asks the
  // service what it has to (never before: loading a module must cost
  // nothing), once per process; keys that need a login appear after
  // logIn(). Ok with the keys known so far, or the outcome that stopped it.
  Outcome keys(std::vector<std::shared_ptr<const CatalogueKey>>& keys);

  // Keys wait for the account to log in.
  bool keysWaitForLogin() const;
  // The account has logged in (through logIn() here, or elsewhere): keys
  // that waited are looked for again at the next keys().
  void noteLoggedIn();

  // A key by label or by id (the GUID's 16 bytes), among keys(); null when
  // there is none (or keys() failed).
  std::shared_ptr<const CatalogueKey> findByLabel(const std::string& label);
  std::shared_ptr<const CatalogueKey> findById(const Bytes& id);

  // Signs a digest of `hash` as the token's account with PKCS#1 v1.5 or PSS
  // (SHA-256, MGF1-SHA-256, 32-byte salt): Ok with the signature (the key's
  // size in bytes), checked against the key; NotLoggedIn, Unreachable or
  // Failed otherwise.
  Outcome sign(const CatalogueKey& key, Padding padding, const HashAlgorithm& hash,
               const Bytes& digest, Bytes& signature);

 private:
  Outcome loadPending();
  std::string account() const;

  const TokenConfig config_;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const CatalogueKey>> keys_;
  bool started_ = false;               // keys asked for once
  std::vector<KeyConfig> waiting_;     // configured keys that wait for a login
  bool discoveryWaiting_ = false;      // the listing waits for a login
  bool retryWaiting_ = false;          // a login came: look for them again
  std::optional<bool> loginRequired_;  // from the account listing

  std::mutex loadMutex_;  // one key lookup at a time, held over its server calls
};

class KeyCatalogue {
 public:
  // The configuration file named by ZARN_PKCS11_CONFIG, or "".
  static std::string configuredPath();

  // Reads the configuration (no server call) and loads libzarn for its
  // tokens: Ok, BadConfiguration, or Failed (the library cannot be loaded),
  // after a log line.
  static Outcome open(const std::string& path, std::shared_ptr<KeyCatalogue>& catalogue);

  const std::string& path() const { return config_.path; }
  // In the order of the configuration; at least one.
  const std::vector<std::shared_ptr<CatalogueToken>>& tokens() const { return tokens_; }
  // Null when no token has that label.
  std::shared_ptr<CatalogueToken> token(const std::string& label) const;

 private:
  ModuleConfig config_;
  std::vector<std::shared_ptr<CatalogueToken>> tokens_;
};

}  // namespace zarn::catalogue
