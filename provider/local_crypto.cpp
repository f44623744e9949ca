/*
 * Turns raw RSA numbers and digest identifiers into OpenSSL objects, and checks signatures or
 * builds DER with them. The table of three digests drives the rest: lookups by name, size, NID or
 * OID byte all end at one of its rows. Fetches and key operations go through one private library
 * context, made on first use. Function statics hold what lasts for the process: the context, the
 * fetched digests and a bounded map of checking keys guarded by a mutex. Objects handed out carry
 * a reference of their own, so callers free them without touching those kept here.
 */
#include "local_crypto.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <strings.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace zarn::provider {

namespace {

// One functor with an overload per OpenSSL type, so that Owned<T> picks the matching free function
// at compile time. A type without an overload here does not compile with Owned.
struct Deleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
  void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
  void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
  void operator()(BIGNUM* bn) const { BN_free(bn); }
  void operator()(X509_SIG* sig) const { X509_SIG_free(sig); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

struct DigestRow {
  Digest digest;
  const char* name;     // the library's name
  const char* openssl;  // OpenSSL's canonical name
  std::size_t size;
  int nid;
  unsigned char oidLast;      // of sha*WithRSAEncryption, 1.2.840.113549.1.1.x
  unsigned char hashOidLast;  // of the hash, 2.16.840.1.101.3.4.2.x
};

// The order of the rows matters: fetchDigest uses a row's position as the index into its own
// array, and rowOf falls back to the first row. A new row needs a matching entry in fetchDigest.
const DigestRow kDigests[] = {
    {Digest::Sha256, "SHA256", "SHA2-256", 32, NID_sha256, 0x0b, 0x01},
    {Digest::Sha384, "SHA384", "SHA2-384", 48, NID_sha384, 0x0c, 0x02},
    {Digest::Sha512, "SHA512", "SHA2-512", 64, NID_sha512, 0x0d, 0x03},
};

const DigestRow& rowOf(Digest digest) {
  for (const DigestRow& row : kDigests) {
    if (row.digest == digest) return row;
  }
  // A value outside the table gets the SHA-256 row, so the returned reference is valid for any
  // input.
  return kDigests[0];
}

// The context is kept for the life of the process: freeing it from
// OpenSSL's exit cleanup, which unloads providers, is not safe.
OSSL_LIB_CTX* makeContext() {
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  // A context whose provider does not load is given up at once, so the result is a context with
  // its algorithms or null.
  if (ctx != nullptr && OSSL_PROVIDER_load(ctx, "default") == nullptr) {
    OSSL_LIB_CTX_free(ctx);
    ctx = nullptr;
  }
  return ctx;
}

}  // namespace

OSSL_LIB_CTX* localContext() {
  // The initialiser runs once even when several threads arrive together; the others wait for it. A
  // failure is kept too: a null result is not tried again.
  static OSSL_LIB_CTX* const ctx = makeContext();
  return ctx;
}

// Works in two stages: a comparison with the two names of each row, ignoring case, then a fetch
// that lets OpenSSL resolve its other aliases. "sha256" ends in the first stage; "SHA-256" is in
// neither column and is recognised in the second. On false, the output digest is left as it was.
bool digestByName(const char* name, Digest& digest) {
  if (name == nullptr) return false;
  // The usual spellings without a fetch: this runs at every signature.
  for (const DigestRow& row : kDigests) {
    if (strcasecmp(name, row.name) == 0 || strcasecmp(name, row.openssl) == 0) {
      digest = row.digest;
      return true;
    }
  }
  Owned<EVP_MD> md(EVP_MD_fetch(localContext(), name, nullptr));
  // An unknown name leaves entries on the thread's error queue. They are dropped here because the
  // caller reports the failure in its own words.
  ERR_clear_error();
  if (!md) return false;
  for (const DigestRow& row : kDigests) {
    // Compares by algorithm and not by spelling, so an alias matches its row. A digest that exists
    // but has no row, such as SHA-1, falls through to false.
    if (EVP_MD_is_a(md.get(), row.openssl)) {
      digest = row.digest;
      return true;
    }
  }
  return false;
}

const char* digestName(Digest digest) { return rowOf(digest).name; }

std::size_t digestSize(Digest digest) { return rowOf(digest).size; }

EVP_MD* fetchDigest(Digest digest) {
  // Fetched once each and kept, as the context; the caller gets a reference.
  static EVP_MD* const fetched[] = {
      EVP_MD_fetch(localContext(), kDigests[0].openssl, nullptr),
      EVP_MD_fetch(localContext(), kDigests[1].openssl, nullptr),
      EVP_MD_fetch(localContext(), kDigests[2].openssl, nullptr),
  };
  // The row's distance from the start of the table is the index: SHA-384 is the second row, so
  // fetched[1].
  EVP_MD* md = fetched[&rowOf(digest) - kDigests];
  // The extra reference belongs to the caller, whose free leaves the kept object alive. A fetch
  // that failed the first time gives null on later calls as well.
  return md != nullptr && EVP_MD_up_ref(md) == 1 ? md : nullptr;
}

// Reads both numbers as big-endian bytes, packs them as OpenSSL parameters and lets the default
// provider build the key from them. The caller owns the result.
EVP_PKEY* publicKey(const RsaNumbers& key) {
  Owned<BIGNUM> n(BN_bin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr));
  Owned<BIGNUM> e(BN_bin2bn(key.exponent.data(), static_cast<int>(key.exponent.size()), nullptr));
  Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
  // The builder refers to the two BIGNUMs until it is turned into parameters below, so n and e
  // must outlive that call.
  if (!n || !e || !bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return nullptr;
  Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
  // The property query pins the default provider's RSA, so the key made here does not lead back
  // into this provider.
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(localContext(), "RSA", "provider=default"));
  EVP_PKEY* pkey = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return pkey;
}

namespace {

// The keys that signatures are checked with, made once each: making one
// costs about as much as the check. A process has few keys; past the bound
// they are made per check.
constexpr std::size_t kMostCheckingKeys = 64;

std::mutex checkingMutex;

// Returns a key with a reference for the caller, from the map or newly made. The lock is held
// while a key is made, so two threads that need the same new key do not both build it.
EVP_PKEY* checkingKey(const RsaNumbers& key) {
  static auto* keys = new std::map<std::pair<Bytes, Bytes>, EVP_PKEY*>;  // kept, as the context
  // Both numbers identify a key: the same modulus with another exponent is a different entry.
  const std::pair<Bytes, Bytes> id{key.modulus, key.exponent};
  std::lock_guard<std::mutex> lock(checkingMutex);
  auto found = keys->find(id);
  if (found != keys->end() && EVP_PKEY_up_ref(found->second) == 1) return found->second;
  EVP_PKEY* made = publicKey(key);
  // A stored key has two references, one for the map and one for the caller. With 64 keys stored,
  // a further one is returned with the caller's reference alone and goes away when the check ends.
  if (made != nullptr && keys->size() < kMostCheckingKeys && EVP_PKEY_up_ref(made) == 1)
    keys->emplace(id, made);
  return made;
}

}  // namespace

std::mutex& checkingKeysMutex() { return checkingMutex; }

bool signatureVerifies(const RsaNumbers& key, Padding padding, Digest digest, const Bytes& hash,
                       const Bytes& signature) {
  // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key. Other lengths, or a
  // hash that is not the digest's size, are turned down before any key is made. Callers can rely
  // on a verified signature having the modulus's length.
  if (signature.size() != key.modulus.size() || hash.size() != digestSize(digest)) return false;
  Owned<EVP_PKEY> pkey(checkingKey(key));
  if (!pkey) return false;
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(localContext(), pkey.get(), nullptr));
  Owned<EVP_MD> md(fetchDigest(digest));
  // The operation must be initialised before its parameters are set, and each step runs only if
  // the one before succeeded.
  bool ok = ctx && md && EVP_PKEY_verify_init(ctx.get()) == 1 &&
            EVP_PKEY_CTX_set_signature_md(ctx.get(), md.get()) == 1;
  if (ok && padding == Padding::Pkcs1v15) {
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
  } else if (ok) {
    // The padding mode goes first, since OpenSSL takes the MGF1 digest and salt length for PSS
    // only. The salt length is fixed, so a PSS signature with a 20-byte salt fails here even if it
    // is otherwise correct.
    ok = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), 32) == 1;
  }
  // OpenSSL returns 1 for a match, and 0 or a negative number otherwise, so the result is compared
  // with 1 and not used as a truth value.
  ok = ok && EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(),
                             hash.size()) == 1;
  // A mismatch leaves OpenSSL's own errors behind; they are cleared before the caller adds the
  // provider's error.
  ERR_clear_error();
  return ok;
}

Bytes subjectPublicKeyInfo(const RsaNumbers& key) {
  Owned<EVP_PKEY> pkey(publicKey(key));
  unsigned char* der = nullptr;
  // With a null output pointer OpenSSL allocates the buffer itself, which is why it is copied and
  // then released with OPENSSL_free.
  const int length = pkey ? i2d_PUBKEY(pkey.get(), &der) : -1;
  // An empty result stands for failure, whether the key could not be made or not be encoded.
  if (length <= 0) {
    ERR_clear_error();
    return {};
  }
  Bytes out(der, der + length);
  OPENSSL_free(der);
  return out;
}

bool readDigestInfo(const unsigned char* der, std::size_t length, Digest& digest, Bytes& hash) {
  const unsigned char* cursor = der;
  Owned<X509_SIG> sig(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(length)));
  // The parser moves the cursor past what it read. Bytes left after the structure make the input
  // invalid, so a DigestInfo with something appended is refused.
  if (!sig || cursor != der + length) {
    ERR_clear_error();
    return false;
  }
  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* octets = nullptr;
  // The pointers obtained here and below belong to sig and are valid only while it lives; the hash
  // is therefore copied out before returning.
  X509_SIG_get0(sig.get(), &algorithm, &octets);
  const ASN1_OBJECT* oid = nullptr;
  int parameterType = 0;
  X509_ALGOR_get0(&oid, &parameterType, nullptr, algorithm);
  // The parameters are NULL or absent (RFC 8017 allows both).
  if (parameterType != V_ASN1_NULL && parameterType != V_ASN1_UNDEF) return false;
  for (const DigestRow& row : kDigests) {
    // Algorithm and length must agree: the SHA-256 identifier with 48 bytes of hash matches no row
    // and gives false.
    if (OBJ_obj2nid(oid) == row.nid &&
        static_cast<std::size_t>(ASN1_STRING_length(octets)) == row.size) {
      digest = row.digest;
      const unsigned char* data = ASN1_STRING_get0_data(octets);
      hash.assign(data, data + row.size);
      return true;
    }
  }
  return false;
}

// Writes the DER by hand, with only the last byte of the OIDs depending on the digest. The fixed
// length bytes hold because the variable parts are one byte each; a change to any part must be
// carried into the lengths around it.
Bytes algorithmIdentifier(Padding padding, Digest digest) {
  const DigestRow& row = rowOf(digest);
  const unsigned char pkcs1Oid[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01};
  if (padding == Padding::Pkcs1v15) {
    // SEQUENCE { sha*WithRSAEncryption, NULL }
    Bytes der = {0x30, 0x0d, 0x06, 0x09};
    // The OID is these eight bytes and one final byte, nine in all. With its two-byte header and
    // the two bytes of NULL that makes 13, the 0x0d above.
    der.insert(der.end(), pkcs1Oid, pkcs1Oid + sizeof pkcs1Oid);
    der.insert(der.end(), {row.oidLast, 0x05, 0x00});
    return der;
  }
  // RSASSA-PSS { hash, MGF1 with the same hash, salt 32 bytes }; the
  // trailer field takes its default.
  const Bytes hashAlgorithm = {
      0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, row.hashOidLast,
      0x05, 0x00};
  Bytes params;
  // Context tag 0 around the 15 bytes of the hash algorithm.
  params.insert(params.end(), {0xa0, 0x0f});
  params.insert(params.end(), hashAlgorithm.begin(), hashAlgorithm.end());
  // The inner sequence holds the 11-byte OID and the 15-byte hash algorithm, 26 or 0x1a; with its
  // own header that is 28 or 0x1c for context tag 1.
  params.insert(params.end(), {0xa1, 0x1c, 0x30, 0x1a, 0x06, 0x09});
  params.insert(params.end(), pkcs1Oid, pkcs1Oid + sizeof pkcs1Oid);
  params.push_back(0x08);  // id-mgf1
  params.insert(params.end(), hashAlgorithm.begin(), hashAlgorithm.end());
  params.insert(params.end(), {0xa2, 0x03, 0x02, 0x01, 0x20});
  // The parameters add up to 17 + 30 + 5 = 52 bytes, so the outer length is 11 + 2 + 52 = 65. Both
  // lengths are below 128, which is what lets DER write them in a single byte.
  Bytes der = {0x30, static_cast<unsigned char>(11 + 2 + params.size()), 0x06, 0x09};
  der.insert(der.end(), pkcs1Oid, pkcs1Oid + sizeof pkcs1Oid);
  der.push_back(0x0a);  // id-RSASSA-PSS
  der.insert(der.end(), {0x30, static_cast<unsigned char>(params.size())});
  der.insert(der.end(), params.begin(), params.end());
  return der;
}

}  // namespace zarn::provider
