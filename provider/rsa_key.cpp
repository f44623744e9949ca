/*
 * Keeps the table through which keys travel as plain numbers, and rebuilds key objects from it.
 * referenceTo files a key and returns its position; keyOf turns that position into a new RsaKey;
 * forgetReferences retires the entries of one instance. The three share the table under one mutex.
 */
#include "rsa_key.h"

#include <mutex>
#include <vector>

namespace zarn::provider {

namespace {

struct Entry {
  const ProviderContext* provider;
  std::shared_ptr<const ServiceKey> key;
  bool publicOnly;
};

std::mutex registryMutex;
std::vector<Entry>* registry = new std::vector<Entry>;  // never freed: see localContext()

}  // namespace

// Counts whole bytes after the first, then the significant bits of the first. For 256 bytes
// starting with 0x80 that is 255 * 8 + 8 = 2048; starting with 0x01 it is 2041.
int RsaKey::bits() const {
  const Bytes& n = numbers.modulus;
  if (n.empty()) return 0;
  int top = 0;
  for (unsigned char b = n.front(); b != 0; b = static_cast<unsigned char>(b >> 1)) ++top;
  return static_cast<int>((n.size() - 1) * 8) + top;
}

KeyReference referenceTo(const ProviderContext* provider,
                         const std::shared_ptr<const ServiceKey>& key, bool publicOnly) {
  std::lock_guard<std::mutex> lock(registryMutex);
  // Asking again for the same key and kind returns the same number, so repeated lookups do not
  // grow the table.
  for (std::size_t i = 0; i < registry->size(); ++i) {
    const Entry& entry = (*registry)[i];
    if (entry.key == key && entry.publicOnly == publicOnly && entry.provider == provider)
      return KeyReference{i};
  }
  registry->push_back(Entry{provider, key, publicOnly});
  return KeyReference{registry->size() - 1};
}

RsaKey* keyOf(const void* reference, std::size_t size) {
  if (reference == nullptr || size != sizeof(KeyReference)) return nullptr;
  const auto* ref = static_cast<const KeyReference*>(reference);
  std::lock_guard<std::mutex> lock(registryMutex);
  if (ref->number >= registry->size() || (*registry)[ref->number].provider == nullptr)
    return nullptr;
  const Entry& entry = (*registry)[ref->number];
  auto* key = new RsaKey;
  key->provider = entry.provider;
  key->numbers = RsaNumbers{entry.key->modulus, entry.key->exponent};
  // A reference filed as public yields a key without the service's half, which then cannot sign.
  if (!entry.publicOnly) key->remote = entry.key;
  return key;
}

std::mutex& referencesMutex() { return registryMutex; }

void forgetReferences(const ProviderContext* provider) {
  std::lock_guard<std::mutex> lock(registryMutex);
  // Entries are emptied, not erased: erasing would shift the positions that other references hold.
  for (Entry& entry : *registry) {
    if (entry.provider == provider) {
      entry.provider = nullptr;
      entry.key.reset();
    }
  }
}

}  // namespace zarn::provider
