// What the provider needs of the service's keys, behind one small
// interface: the keys of every configured token (read on first use, which
// is where the server may be asked; loading the provider never is) and a
// signature over a digest. The keys and the configuration are the ones the
// PKCS#11 module shows, so a key configured for one is there for the other.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "key_uri.h"

namespace zarn::provider {

enum class Padding { Pkcs1v15, Pss };
enum class Digest { Sha256, Sha384, Sha512 };

struct ServiceKey {
  std::string token;  // the token's label
  std::string label;
  Bytes id;
  Bytes modulus;                       // big-endian, without leading zero bytes
  Bytes exponent;                      // big-endian, without leading zero bytes
  Bytes certificate;                   // DER; empty when none is configured
  std::shared_ptr<const void> handle;  // the catalogue's own record of the key
};

using ServiceKeys = std::vector<std::shared_ptr<const ServiceKey>>;

// The configuration file: the provider's "config" parameter (openssl.cnf),
// else ZARN_PKCS11_CONFIG. Called when a provider instance starts; reads
// nothing yet.
void useConfiguration(const std::string& path);

// Every key of every token; false with `error` (the cause, with the
// library's own) when the catalogue cannot be read.
bool serviceKeys(ServiceKeys& keys, std::string& error);

// Takes the locks of the catalogue's state and log before a fork, and
// gives them back after it in parent and child.
void lockServiceForFork();
void unlockServiceAfterFork();

// The keys of `keys` that the URI names.
ServiceKeys matching(const ServiceKeys& keys, const KeyUri& uri);

// A signature of the key over `digest`, made by the service; false with
// `error` naming the cause (the library's, zarn_last_error()).
bool signDigest(const ServiceKey& key, Padding padding, Digest digest, const Bytes& hash,
                Bytes& signature, std::string& error);

}  // namespace zarn::provider
