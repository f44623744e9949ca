// The key data behind an EVP_PKEY of this provider: the RSA public numbers
// and, for a key of the service, the service's key, to which every private
// operation goes. A key made from public numbers alone (imported from
// another provider to compare, or by the store for type=public) only
// verifies.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "key_service.h"
#include "local_crypto.h"
#include "provider_context.h"

namespace zarn::provider {

struct RsaKey {
  const ProviderContext* provider = nullptr;
  RsaNumbers numbers;
  std::shared_ptr<const ServiceKey> remote;  // null: public half only

  int bits() const;
};

// The store hands keys to OpenSSL by reference: a number that the key
// management's load turns back into the key. The numbers are kept for the
// process, one per key and kind, so that a reference never dangles.
struct KeyReference {
  std::uint64_t number;
};

KeyReference referenceTo(const ProviderContext* provider,
                         const std::shared_ptr<const ServiceKey>& key, bool publicOnly);
// A new key for the reference (the caller owns it), or null.
RsaKey* keyOf(const void* reference, std::size_t size);
// The lock of the references (for the fork handlers).
std::mutex& referencesMutex();

// The provider instance ends: its references load nothing any more.
void forgetReferences(const ProviderContext* provider);

}  // namespace zarn::provider
