#include "crypto/rsa_key_cache.h"

#include <openssl/x509.h>

#include <map>
#include <mutex>

#include "logging/fork_safe_mutex.h"

namespace zarn {

namespace {

// A host that signs with many keys would otherwise grow the map without
// bound; past this many, the kept keys are let go and kept afresh.
constexpr std::size_t kKeptKeys = 16;

struct KeptKeys {
  ForkSafeMutex mutex;
  std::map<QByteArray, EVP_PKEY*> keys;
};

// Never destroyed: a key freed after OpenSSL's own exit handler has run
// would reach into freed provider state.
KeptKeys& keptKeys() {
  static KeptKeys* const kept = new KeptKeys;
  return *kept;
}

EVP_PKEY* upRef(EVP_PKEY* key) { return EVP_PKEY_up_ref(key) == 1 ? key : nullptr; }

}  // namespace

EVP_PKEY* decodeRsaPublicKey(const QByteArray& der) {
  KeptKeys& kept = keptKeys();
  {
    std::lock_guard<ForkSafeMutex> lock(kept.mutex);
    const auto found = kept.keys.find(der);
    if (found != kept.keys.end()) {
      return upRef(found->second);
    }
  }
  // Decoded rather than made from parameters: a host whose OpenSSL engine
  // is the default for RSA takes key contexts away from the providers, and
  // only decoding works there.
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
  if (key == nullptr) {
    return nullptr;
  }
  std::lock_guard<ForkSafeMutex> lock(kept.mutex);
  if (kept.keys.size() >= kKeptKeys) {
    for (const auto& entry : kept.keys) {
      EVP_PKEY_free(entry.second);
    }
    kept.keys.clear();
  }
  // Another thread may have kept the same key meanwhile; either copy serves.
  if (kept.keys.find(der) == kept.keys.end() && upRef(key) != nullptr) {
    kept.keys.emplace(der, key);
  }
  return key;
}

}  // namespace zarn
