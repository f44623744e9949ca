// TEMPORARY backend over the PKCS#11 module's configuration code.
#include <mutex>

#include "account_config.h"
#include "key_loader.h"
#include "key_service.h"
#include "module_config.h"
#include "remote_signature.h"

namespace zarn::provider {

namespace {

// What one load yields, kept for the life of the process and filled under the mutex by
// serviceKeys. A non-empty error marks a failed load.
struct Catalogue {
  std::mutex mutex;
  std::string path;
  bool loaded = false;
  std::string error;
  pkcs11::ModuleConfig config;
  pkcs11::SignSettings settings;
  ServiceKeys keys;
};

// Allocated on first use and never deleted, so calls that come while the process exits still find
// it.
Catalogue& catalogue() {
  static Catalogue* c = new Catalogue;
  return *c;
}

}  // namespace

void useConfiguration(const std::string& path) {
  std::lock_guard<std::mutex> lock(catalogue().mutex);
  // Once a load has been tried, even in vain, a new path is ignored.
  if (!catalogue().loaded) catalogue().path = path;
}

bool serviceKeys(ServiceKeys& keys, std::string& error) {
  Catalogue& c = catalogue();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!c.loaded) {
    // Set before the attempt, so a failure is final too: later calls return the same error without
    // reading the file again.
    c.loaded = true;
    if (c.path.empty()) {
      c.error = "no configuration (the provider's config parameter or ZARN_PKCS11_CONFIG)";
    } else if (!pkcs11::readModuleConfig(c.path, c.config, c.error)) {
    } else {
      // Without an account name the client configuration is used as it is; otherwise
      // writeAccountConfig receives this variable to fill. Loading and signing then use the same
      // value.
      std::string libraryConfig = c.config.clientConfig;
      if (!c.config.accountName.empty() &&
          !pkcs11::writeAccountConfig(c.config.clientConfig, c.config.accountName, libraryConfig,
                                      c.error)) {
      } else {
        pkcs11::LoadedKeys loaded;
        if (pkcs11::loadKeys(libraryConfig, c.config.keys, false, loaded) != CKR_OK) {
          c.error = "the keys of " + c.path + " cannot be loaded";
        } else {
          c.settings = pkcs11::SignSettings{libraryConfig,
                                            std::chrono::milliseconds(c.config.pendingTimeoutMs),
                                            std::chrono::milliseconds(c.config.pollIntervalMs)};
          for (auto& tk : loaded.keys) {
            auto key = std::make_shared<ServiceKey>();
            key->token = c.config.tokenLabel;
            key->label = tk.label;
            key->id.assign(tk.id.begin(), tk.id.end());
            key->modulus = tk.publicKey.modulus;
            key->exponent = tk.publicKey.exponent;
            // Without a certificate the field stays empty, which is how ServiceKey says there is
            // none.
            if (tk.certificate) key->certificate = tk.certificate->der;
            // The handle owns a copy of the loaded key, since loaded goes away at the end of this
            // block.
            key->handle = std::make_shared<pkcs11::TokenKey>(tk);
            c.keys.push_back(key);
          }
        }
      }
    }
  }
  // Copies the pointers, not the keys: every call hands out the same ServiceKey objects.
  keys = c.keys;
  error = c.error;
  return c.error.empty();
}

bool signDigest(const ServiceKey& key, Padding padding, Digest digest, const Bytes& hash,
                Bytes& signature, std::string& error) {
  // The cast holds only for keys made by serviceKeys above, whose handle is a TokenKey.
  const auto* tk = static_cast<const pkcs11::TokenKey*>(key.handle.get());
  const pkcs11::HashAlgorithm& h = digest == Digest::Sha256   ? pkcs11::kSha256
                                   : digest == Digest::Sha384 ? pkcs11::kSha384
                                                              : pkcs11::kSha512;
  // Settings are read without the mutex: they are written once, before the first key is handed
  // out.
  const CK_RV rv = pkcs11::signRemotely(
      catalogue().settings, *tk,
      padding == Padding::Pss ? pkcs11::Padding::Pss : pkcs11::Padding::Pkcs1v15, h, hash,
      signature);
  if (rv != CKR_OK) error = "the signature failed";
  return rv == CKR_OK;
}

}  // namespace zarn::provider
