// RSA signatures of the service's keys: PKCS#1 v1.5 with SHA-256, -384 or
// -512, and RSA-PSS with SHA-256, MGF1-SHA-256 and a 32-byte salt (the
// service signs nothing else). Over a message the provider hashes locally;
// over a digest (EVP_PKEY_sign) it takes the digest, or without a digest
// set the DER DigestInfo that PKCS#1 v1.5 signs. The signature comes from
// the service and is checked against the key before it is handed out.
// Verification is OpenSSL's own, run in the private library context: a
// host (the library in this very process included) that fetches "RSA"
// without naming a provider may get this implementation, and then verifies
// and recovers with every padding and parameter OpenSSL takes.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "dispatch.h"
#include "key_service.h"
#include "local_crypto.h"
#include "rsa_key.h"

namespace zarn::provider {

namespace {

// Checked against in setSaltLength and reported by getParams; signatureVerifies uses the same
// length.
constexpr int kSaltLength = 32;
const char kAllowed[] =
    "the service signs RSA-PSS with SHA256, MGF1 with SHA256 and a salt of 32 bytes only";

// The state of one operation, in one of two modes. When signing, the padding and digests chosen
// here count and hashing collects the message. When verifying, an operation of the default
// provider holds the settings, and this object passes calls on to it. It owns the three raw
// OpenSSL pointers.
struct SignatureContext {
  const ProviderContext* provider = nullptr;
  RsaNumbers numbers;
  std::shared_ptr<const ServiceKey> remote;
  Padding padding = Padding::Pkcs1v15;
  // Empty means that none was set, which is different from SHA-256: digestToSign then expects a
  // DigestInfo.
  std::optional<Digest> digest;
  // Empty means that MGF1 follows the signature's digest.
  std::optional<Digest> mgf1;
  EVP_MD_CTX* hashing = nullptr;  // over a message
  // Verification: OpenSSL's default implementation in the private context.
  EVP_PKEY_CTX* verifying = nullptr;  // over a digest
  EVP_MD_CTX* verifyingMessage = nullptr;

  // OpenSSL's free functions accept null, so a context that never hashed or verified needs no
  // tests here.
  ~SignatureContext() {
    EVP_MD_CTX_free(hashing);
    EVP_PKEY_CTX_free(verifying);
    EVP_MD_CTX_free(verifyingMessage);
  }
  // Decides where parameters go: setParams and getParams hand them to the delegate when this is
  // true, and otherwise use the fields above.
  bool verifies() const { return verifying != nullptr || verifyingMessage != nullptr; }
  // The private context's operation that verification parameters go to.
  EVP_PKEY_CTX* delegate() const {
    // The operation inside a message context belongs to that context, so the result must not be
    // freed by the caller.
    return verifyingMessage != nullptr ? EVP_MD_CTX_get_pkey_ctx(verifyingMessage) : verifying;
  }
};

SignatureContext* cast(void* ctx) { return static_cast<SignatureContext*>(ctx); }

void* newContext(void* provctx, const char*) {
  auto* ctx = new SignatureContext;
  // The instance is borrowed, for raising errors; the context does not own it.
  ctx->provider = static_cast<const ProviderContext*>(provctx);
  return ctx;
}

void freeContext(void* ctx) { delete cast(ctx); }

// Copies an operation midway: a message hashed halfway can be continued separately in both
// contexts. The service's key is shared, while the OpenSSL objects are duplicated, since each
// context frees its own.
void* dupContext(void* from) {
  const SignatureContext* source = cast(from);
  auto* ctx = new SignatureContext;
  ctx->provider = source->provider;
  ctx->numbers = source->numbers;
  ctx->remote = source->remote;
  ctx->padding = source->padding;
  ctx->digest = source->digest;
  ctx->mgf1 = source->mgf1;
  // A null member in the source stays null in the copy, so the copy is in the same mode. The first
  // failure skips the remaining steps.
  bool ok = true;
  if (source->hashing != nullptr) {
    ctx->hashing = EVP_MD_CTX_new();
    ok = ctx->hashing != nullptr && EVP_MD_CTX_copy_ex(ctx->hashing, source->hashing) == 1;
  }
  if (ok && source->verifying != nullptr) {
    ctx->verifying = EVP_PKEY_CTX_dup(source->verifying);
    ok = ctx->verifying != nullptr;
  }
  if (ok && source->verifyingMessage != nullptr) {
    ctx->verifyingMessage = EVP_MD_CTX_new();
    ok = ctx->verifyingMessage != nullptr &&
         EVP_MD_CTX_copy_ex(ctx->verifyingMessage, source->verifyingMessage) == 1;
  }
  if (!ok) {
    // The destructor releases whatever had been duplicated up to the failure.
    delete ctx;
    return nullptr;
  }
  return ctx;
}

// Serves both the signature digest and the MGF1 digest; `what` names the one at fault in the
// error. The target changes only when the name is known.
bool setDigest(SignatureContext* ctx, const char* name, std::optional<Digest>& target,
               const char* what) {
  Digest digest{};
  if (!digestByName(name, digest)) {
    ZARN_RAISE(ctx->provider, kReasonUnsupportedParameters,
               std::string(what) + " " + (name != nullptr ? name : "(none)") +
                   " is not supported: the service signs SHA256, SHA384 and SHA512 digests");
    return false;
  }
  target = digest;
  return true;
}

// The mode may arrive as text or as OpenSSL's integer; both are brought to the integer and judged
// once.
bool setPadding(SignatureContext* ctx, const OSSL_PARAM* p) {
  // A text that matches neither name leaves the mode at 0, which is no accepted value and so ends
  // in the error below.
  int mode = 0;
  if (p->data_type == OSSL_PARAM_UTF8_STRING) {
    const char* name = static_cast<const char*>(p->data);
    if (std::strcmp(name, OSSL_PKEY_RSA_PAD_MODE_PKCSV15) == 0) {
      mode = RSA_PKCS1_PADDING;
    } else if (std::strcmp(name, OSSL_PKEY_RSA_PAD_MODE_PSS) == 0) {
      mode = RSA_PKCS1_PSS_PADDING;
    }
  } else if (OSSL_PARAM_get_int(p, &mode) != 1) {
    // A parameter of the wrong type fails without an error of the provider's own.
    return false;
  }
  if (mode == RSA_PKCS1_PADDING) {
    ctx->padding = Padding::Pkcs1v15;
  } else if (mode == RSA_PKCS1_PSS_PADDING) {
    ctx->padding = Padding::Pss;
  } else {
    ZARN_RAISE(ctx->provider, kReasonUnsupportedParameters,
               "this RSA padding mode is not supported: the service signs PKCS#1 v1.5 (pkcs1) "
               "and RSA-PSS (pss)");
    return false;
  }
  return true;
}

// Stores nothing, because the salt has one possible length: the call only accepts or refuses what
// was asked for.
bool setSaltLength(SignatureContext* ctx, const OSSL_PARAM* p) {
  int length = 0;
  std::string given;
  if (p->data_type == OSSL_PARAM_UTF8_STRING) {
    given = static_cast<const char*>(p->data);
    if (given == OSSL_PKEY_RSA_PSS_SALT_LEN_DIGEST) {
      length = RSA_PSS_SALTLEN_DIGEST;
    } else {
      char* end = nullptr;
      const long number = std::strtol(given.c_str(), &end, 10);
      // The whole text must be the number. "32" is accepted; "32x" stops at the x, and "20" is
      // another length, so both become -100, which is none of the accepted values. The text itself
      // is kept for the message.
      length = end != given.c_str() && *end == '\0' && number == kSaltLength ? kSaltLength : -100;
    }
  } else if (OSSL_PARAM_get_int(p, &length) == 1) {
    given = std::to_string(length);
  } else {
    return false;
  }
  // "digest" is 32 bytes for SHA-256, the one digest PSS is signed with.
  if (length == kSaltLength || length == RSA_PSS_SALTLEN_DIGEST) return true;
  ZARN_RAISE(ctx->provider, kReasonUnsupportedParameters,
             std::string("a PSS salt length of ") + given + " is not supported: " + kAllowed);
  return false;
}

// Checks each value by itself, not the combination, because padding and digests can arrive in any
// order and over several calls; digestToSign judges them together. Parameters that are not looked
// up here are ignored, and if one fails, those handled before it stay set.
int setParams(void* vctx, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  if (params == nullptr) return 1;
  // A verifying context takes what OpenSSL takes, so the service's limits below do not apply to
  // it.
  if (ctx->verifies()) return EVP_PKEY_CTX_set_params(ctx->delegate(), params);
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_DIGEST);
  const char* name = nullptr;
  if (p != nullptr && (OSSL_PARAM_get_utf8_string_ptr(p, &name) != 1 ||
                       !setDigest(ctx, name, ctx->digest, "the digest")))
    return 0;
  p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_PAD_MODE);
  if (p != nullptr && !setPadding(ctx, p)) return 0;
  p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_PSS_SALTLEN);
  if (p != nullptr && !setSaltLength(ctx, p)) return 0;
  p = OSSL_PARAM_locate_const(params, OSSL_SIGNATURE_PARAM_MGF1_DIGEST);
  if (p != nullptr && (OSSL_PARAM_get_utf8_string_ptr(p, &name) != 1 ||
                       !setDigest(ctx, name, ctx->mgf1, "the MGF1 digest")))
    return 0;
  return 1;
}

// The list serves both modes. When signing, setParams does not look at the two property entries;
// when verifying, they go to the default implementation with the rest.
const OSSL_PARAM* settableParams(void*, void*) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_PROPERTIES, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_PAD_MODE, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_MGF1_DIGEST, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_MGF1_PROPERTIES, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// For reporting only: signing never assumes SHA-256 through this function, as digestToSign tells
// an unset digest apart.
Digest digestOrDefault(const SignatureContext* ctx) { return ctx->digest.value_or(Digest::Sha256); }

// Answers for the settings a signature would be made with. A value that is not known yet is left
// unfilled, and the call still succeeds.
int getParams(void* vctx, OSSL_PARAM params[]) {
  const SignatureContext* ctx = cast(vctx);
  if (ctx->verifies()) return EVP_PKEY_CTX_get_params(ctx->delegate(), params);
  OSSL_PARAM* p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_ALGORITHM_ID);
  // The identifier names the digest, so it cannot be built before one is set.
  if (p != nullptr && ctx->digest) {
    const Bytes der = algorithmIdentifier(ctx->padding, *ctx->digest);
    if (OSSL_PARAM_set_octet_string(p, der.data(), der.size()) != 1) return 0;
  }
  if ((p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_DIGEST)) != nullptr && ctx->digest &&
      OSSL_PARAM_set_utf8_string(p, digestName(*ctx->digest)) != 1)
    return 0;
  if ((p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_PAD_MODE)) != nullptr) {
    const bool pss = ctx->padding == Padding::Pss;
    // The answer takes the type of the caller's parameter: a text gets "pss" or "pkcs1", anything
    // else is tried as an integer.
    const int ok = p->data_type == OSSL_PARAM_UTF8_STRING
                       ? OSSL_PARAM_set_utf8_string(
                             p, pss ? OSSL_PKEY_RSA_PAD_MODE_PSS : OSSL_PKEY_RSA_PAD_MODE_PKCSV15)
                       : OSSL_PARAM_set_int(p, pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING);
    if (ok != 1) return 0;
  }
  if ((p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_PSS_SALTLEN)) != nullptr) {
    // Reported whatever the padding is, as no other salt length can be set.
    const int ok = p->data_type == OSSL_PARAM_UTF8_STRING ? OSSL_PARAM_set_utf8_string(p, "32")
                                                          : OSSL_PARAM_set_int(p, kSaltLength);
    if (ok != 1) return 0;
  }
  // Falls back twice: the MGF1 digest if set, else the signature's digest, else SHA-256.
  if ((p = OSSL_PARAM_locate(params, OSSL_SIGNATURE_PARAM_MGF1_DIGEST)) != nullptr &&
      OSSL_PARAM_set_utf8_string(p, digestName(ctx->mgf1.value_or(digestOrDefault(ctx)))) != 1)
    return 0;
  return 1;
}

const OSSL_PARAM* gettableParams(void*, void*) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_octet_string(OSSL_SIGNATURE_PARAM_ALGORITHM_ID, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_DIGEST, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_PAD_MODE, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_PSS_SALTLEN, nullptr, 0),
      OSSL_PARAM_utf8_string(OSSL_SIGNATURE_PARAM_MGF1_DIGEST, nullptr, 0),
      OSSL_PARAM_END,
  };
  return params;
}

// First step of each init. The numbers are copied and the service's key is shared, so the context
// does not need keydata after the init returns.
bool takeKey(SignatureContext* ctx, void* keydata, bool forSigning) {
  const auto* key = static_cast<const RsaKey*>(keydata);
  if (key == nullptr || key->numbers.modulus.empty()) return false;
  // Tested before anything is assigned, so a refused key leaves the context as it was. After
  // success a signing context has a non-null remote, which signHash relies on.
  if (forSigning && key->remote == nullptr) {
    ZARN_RAISE(ctx->provider, kReasonNoPrivateKey,
               "this key is a public key only: it verifies but cannot sign");
    return false;
  }
  ctx->numbers = key->numbers;
  ctx->remote = key->remote;
  if (forSigning) {
    // A new operation starts from the defaults; its parameters follow.
    ctx->padding = Padding::Pkcs1v15;
    ctx->digest.reset();
    ctx->mgf1.reset();
    // Left in place, an earlier verification would keep verifies() true, and setParams would send
    // the signing parameters to it instead of the fields above.
    EVP_PKEY_CTX_free(ctx->verifying);
    ctx->verifying = nullptr;
    EVP_MD_CTX_free(ctx->verifyingMessage);
    ctx->verifyingMessage = nullptr;
  }
  return true;
}

int signInit(void* vctx, void* keydata, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  // The key comes first: takeKey resets the settings, so parameters applied before it would be
  // lost.
  return takeKey(ctx, keydata, true) && setParams(ctx, params) ? 1 : 0;
}

// A verifying operation of the default provider on the public key.
bool startVerifying(SignatureContext* ctx, void* keydata, int (*init)(EVP_PKEY_CTX*)) {
  // The init argument chooses between checking a signature and recovering the signed data; the
  // rest is the same for both.
  if (!takeKey(ctx, keydata, false)) return false;
  EVP_PKEY* pkey = publicKey(ctx->numbers);
  EVP_PKEY_CTX_free(ctx->verifying);
  ctx->verifying =
      pkey != nullptr ? EVP_PKEY_CTX_new_from_pkey(localContext(), pkey, nullptr) : nullptr;
  // The new operation holds a reference of its own, so this one can go at once, also when making
  // the operation failed.
  EVP_PKEY_free(pkey);
  return ctx->verifying != nullptr && init(ctx->verifying) == 1;
}

int verifyInit(void* vctx, void* keydata, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  // By now the context verifies, so setParams forwards the parameters to the operation just
  // started.
  return startVerifying(ctx, keydata, EVP_PKEY_verify_init) && setParams(ctx, params) ? 1 : 0;
}

int verifyRecoverInit(void* vctx, void* keydata, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  // The same order as in verifyInit: the operation has to exist before parameters can reach it.
  return startVerifying(ctx, keydata, EVP_PKEY_verify_recover_init) && setParams(ctx, params) ? 1
                                                                                              : 0;
}

// The digest and hash that `tbs` stands for under the context's settings;
// raises the error that says why not.
bool digestToSign(SignatureContext* ctx, const unsigned char* tbs, std::size_t length,
                  Digest& digest, Bytes& hash) {
  // There are three cases. With a digest set, the input is taken as the bare hash. Without one,
  // PKCS#1 v1.5 reads digest and hash from a DigestInfo, and PSS is refused because nothing says
  // which digest was used.
  if (ctx->digest) {
    digest = *ctx->digest;
    hash.assign(tbs, tbs + length);
  } else if (ctx->padding == Padding::Pkcs1v15) {
    if (!readDigestInfo(tbs, length, digest, hash)) {
      ZARN_RAISE(ctx->provider, kReasonBadInput,
                 "without a digest set, the input must be the DER DigestInfo of a SHA256, "
                 "SHA384 or SHA512 digest");
      return false;
    }
  } else {
    ZARN_RAISE(ctx->provider, kReasonUnsupportedParameters,
               std::string("no digest is set for RSA-PSS: ") + kAllowed);
    return false;
  }
  // An unset MGF1 digest counts as the signature's. SHA-384 alone is refused because of the
  // digest; SHA-256 with MGF1 set to SHA-384 is refused because of the second test.
  if (ctx->padding == Padding::Pss &&
      (digest != Digest::Sha256 || ctx->mgf1.value_or(digest) != Digest::Sha256)) {
    ZARN_RAISE(ctx->provider, kReasonUnsupportedParameters,
               std::string("RSA-PSS with digest ") + digestName(digest) + " and MGF1 digest " +
                   digestName(ctx->mgf1.value_or(digest)) + " is not supported: " + kAllowed);
    return false;
  }
  // Catches a bare hash of the wrong length: with SHA-256 set, an input of 20 bytes is an error
  // and not something to pad. A hash from readDigestInfo has the right size already.
  if (hash.size() != digestSize(digest)) {
    ZARN_RAISE(ctx->provider, kReasonBadInput,
               "the input has " + std::to_string(hash.size()) + " bytes, not the " +
                   std::to_string(digestSize(digest)) + " of a " + digestName(digest) + " digest");
    return false;
  }
  return true;
}

// The last step of both ways to sign, over a digest and over a message. The output is written only
// after the service has answered and the signature has been checked.
int signHash(SignatureContext* ctx, Digest digest, const Bytes& hash, unsigned char* sig,
             size_t* siglen, size_t sigsize) {
  const std::size_t size = ctx->numbers.modulus.size();
  // Tested before the service is asked, so a buffer that is too small does not cost a signing
  // request.
  if (sigsize < size) {
    ZARN_RAISE(ctx->provider, kReasonBadInput,
               "the signature buffer has " + std::to_string(sigsize) + " bytes, not " +
                   std::to_string(size));
    return 0;
  }
  Bytes signature;
  std::string error;
  if (!signDigest(*ctx->remote, ctx->padding, digest, hash, signature, error)) {
    ZARN_RAISE(ctx->provider, kReasonSigningFailed, "key \"" + ctx->remote->label + "\": " + error);
    return 0;
  }
  // The check uses the numbers taken at init, so an answer made with another key, padding or
  // digest is caught here and not by whoever receives it.
  if (!signatureVerifies(ctx->numbers, ctx->padding, digest, hash, signature)) {
    ZARN_RAISE(ctx->provider, kReasonSignatureMismatch,
               "key \"" + ctx->remote->label + "\": the service's signature (" +
                   std::to_string(signature.size()) + " bytes) does not verify with the key");
    return 0;
  }
  // The check above accepted the signature only with the modulus's length, and the buffer is known
  // to hold that many bytes, so the copy fits.
  std::memcpy(sig, signature.data(), signature.size());
  *siglen = signature.size();
  return 1;
}

int sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
         size_t tbslen) {
  SignatureContext* ctx = cast(vctx);
  // A null buffer asks for the size. The answer comes from the modulus, 256 for a 2048-bit key,
  // without looking at the input or calling the service.
  if (sig == nullptr) {
    *siglen = ctx->numbers.modulus.size();
    return 1;
  }
  Digest digest{};
  Bytes hash;
  if (!digestToSign(ctx, tbs, tbslen, digest, hash)) return 0;
  return signHash(ctx, digest, hash, sig, siglen, sigsize);
}

// Returns the default implementation's result as it is: 1 for a match, another value for a
// mismatch or an error. Without a started operation it is 0.
int verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
           size_t tbslen) {
  SignatureContext* ctx = cast(vctx);
  return ctx->verifying != nullptr ? EVP_PKEY_verify(ctx->verifying, sig, siglen, tbs, tbslen) : 0;
}

int verifyRecover(void* vctx, unsigned char* out, size_t* outlen, size_t outsize,
                  const unsigned char* sig, size_t siglen) {
  // outlen carries the buffer's capacity into the call and the recovered length out of it, so it
  // is set from outsize first.
  SignatureContext* ctx = cast(vctx);
  *outlen = outsize;
  return ctx->verifying != nullptr
             ? EVP_PKEY_verify_recover(ctx->verifying, out, outlen, sig, siglen)
             : 0;
}

// Settles the digest and starts a fresh hash with it. takeKey has just cleared the digest, so the
// name given here, or else the default, decides.
bool startHashing(SignatureContext* ctx, const char* mdname) {
  // A null or empty name means that the caller has no preference; an unknown one is an error.
  if (mdname != nullptr && *mdname != '\0' && !setDigest(ctx, mdname, ctx->digest, "the digest"))
    return false;
  if (!ctx->digest) ctx->digest = Digest::Sha256;
  EVP_MD* md = fetchDigest(*ctx->digest);
  // An earlier message is dropped, so a context can be initialised again before it was finished.
  EVP_MD_CTX_free(ctx->hashing);
  ctx->hashing = EVP_MD_CTX_new();
  const bool ok = md != nullptr && ctx->hashing != nullptr &&
                  EVP_DigestInit_ex2(ctx->hashing, md, nullptr) == 1;
  // The hashing context keeps its own reference to the digest; this releases the one fetchDigest
  // gave.
  EVP_MD_free(md);
  return ok;
}

int digestSignInit(void* vctx, const char* mdname, void* keydata, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  // The order counts: takeKey clears the digest, startHashing sets it, and parameters are applied
  // last, over those defaults.
  return takeKey(ctx, keydata, true) && startHashing(ctx, mdname) && setParams(ctx, params) ? 1 : 0;
}

// Unlike the signing side, the parameters are handed straight to OpenSSL's init, and the digest
// name is not limited to the three the service signs.
int digestVerifyInit(void* vctx, const char* mdname, void* keydata, const OSSL_PARAM params[]) {
  SignatureContext* ctx = cast(vctx);
  if (!takeKey(ctx, keydata, false)) return 0;
  EVP_PKEY* pkey = publicKey(ctx->numbers);
  EVP_MD_CTX_free(ctx->verifyingMessage);
  ctx->verifyingMessage = EVP_MD_CTX_new();
  const bool ok = pkey != nullptr && ctx->verifyingMessage != nullptr &&
                  EVP_DigestVerifyInit_ex(ctx->verifyingMessage, nullptr, mdname, localContext(),
                                          nullptr, pkey, params) == 1;
  // The message context holds the key by its own reference, so this one is released whether or not
  // the init worked.
  EVP_PKEY_free(pkey);
  return ok ? 1 : 0;
}

int digestVerifyUpdate(void* vctx, const unsigned char* data, size_t length) {
  SignatureContext* ctx = cast(vctx);
  return ctx->verifyingMessage != nullptr
             ? EVP_DigestVerifyUpdate(ctx->verifyingMessage, data, length)
             : 0;
}

int digestUpdate(void* vctx, const unsigned char* data, size_t length) {
  SignatureContext* ctx = cast(vctx);
  // Fails when no signing init has created the hashing context.
  return ctx->hashing != nullptr && EVP_DigestUpdate(ctx->hashing, data, length) == 1 ? 1 : 0;
}

// Ends the hash: after the final call the context takes no more data until a new init. The local
// buffer has OpenSSL's maximum digest size, so it fits any digest.
bool finishHashing(SignatureContext* ctx, Bytes& hash) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (ctx->hashing == nullptr || EVP_DigestFinal_ex(ctx->hashing, digest, &length) != 1)
    return false;
  hash.assign(digest, digest + length);
  return true;
}

int digestSignFinal(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize) {
  SignatureContext* ctx = cast(vctx);
  // Must come before finishHashing. Callers usually ask for the size first and then sign;
  // finishing the hash on the first call would leave nothing for the second.
  if (sig == nullptr) {
    *siglen = ctx->numbers.modulus.size();
    return 1;
  }
  Bytes hash;
  if (!finishHashing(ctx, hash)) return 0;
  Digest digest{};
  Bytes checked;
  // The finished hash passes the same checks as a digest given directly. If a parameter changed
  // the digest to SHA-384 after hashing began with SHA-256, the 32 bytes do not match the 48
  // expected and signing is refused.
  return digestToSign(ctx, hash.data(), hash.size(), digest, checked)
             ? signHash(ctx, digest, checked, sig, siglen, sigsize)
             : 0;
}

// Ends the verification begun by digestVerifyInit and passes on OpenSSL's result unchanged.
int digestVerifyFinal(void* vctx, const unsigned char* sig, size_t siglen) {
  SignatureContext* ctx = cast(vctx);
  return ctx->verifyingMessage != nullptr
             ? EVP_DigestVerifyFinal(ctx->verifyingMessage, sig, siglen)
             : 0;
}

}  // namespace

// Signing and verifying a message have separate update functions because each feeds a different
// context. There is no one-shot entry for messages, so OpenSSL serves such calls with an update
// followed by a final. The zero entry ends the table.
const OSSL_DISPATCH kRsaSignature[] = {
    {OSSL_FUNC_SIGNATURE_NEWCTX, dispatchFunction(newContext)},
    {OSSL_FUNC_SIGNATURE_FREECTX, dispatchFunction(freeContext)},
    {OSSL_FUNC_SIGNATURE_DUPCTX, dispatchFunction(dupContext)},
    {OSSL_FUNC_SIGNATURE_SIGN_INIT, dispatchFunction(signInit)},
    {OSSL_FUNC_SIGNATURE_SIGN, dispatchFunction(sign)},
    {OSSL_FUNC_SIGNATURE_VERIFY_INIT, dispatchFunction(verifyInit)},
    {OSSL_FUNC_SIGNATURE_VERIFY, dispatchFunction(verify)},
    {OSSL_FUNC_SIGNATURE_VERIFY_RECOVER_INIT, dispatchFunction(verifyRecoverInit)},
    {OSSL_FUNC_SIGNATURE_VERIFY_RECOVER, dispatchFunction(verifyRecover)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_INIT, dispatchFunction(digestSignInit)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, dispatchFunction(digestUpdate)},
    {OSSL_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, dispatchFunction(digestSignFinal)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_INIT, dispatchFunction(digestVerifyInit)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_UPDATE, dispatchFunction(digestVerifyUpdate)},
    {OSSL_FUNC_SIGNATURE_DIGEST_VERIFY_FINAL, dispatchFunction(digestVerifyFinal)},
    {OSSL_FUNC_SIGNATURE_GET_CTX_PARAMS, dispatchFunction(getParams)},
    {OSSL_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, dispatchFunction(gettableParams)},
    {OSSL_FUNC_SIGNATURE_SET_CTX_PARAMS, dispatchFunction(setParams)},
    {OSSL_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, dispatchFunction(settableParams)},
    {0, nullptr},
};

}  // namespace zarn::provider
