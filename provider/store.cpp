// OSSL_STORE for the schemes pkcs11: and zarn:. Opening only reads the URI;
// the first load looks the key up in the catalogue (which may ask the
// server once per process). A key comes out as a reference for this
// provider's key management, its certificate (when one is configured) by
// value; "expect" and the URI's type choose among them.
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/core_object.h>
#include <openssl/params.h>
#include <openssl/store.h>

#include <deque>
#include <string>

#include "dispatch.h"
#include "key_service.h"
#include "key_uri.h"
#include "rsa_key.h"

namespace zarn::provider {

namespace {

struct Object {
  std::shared_ptr<const ServiceKey> key;
  ObjectType type;
};

struct StoreContext {
  const ProviderContext* provider = nullptr;
  std::string uri;
  KeyUri parsed;
  int expect = 0;  // OSSL_STORE_INFO_*, 0 for anything
  bool looked = false;
  std::deque<Object> pending;
};

StoreContext* cast(void* ctx) { return static_cast<StoreContext*>(ctx); }

void* openStore(void* provctx, const char* uri) {
  const auto* provider = static_cast<const ProviderContext*>(provctx);
  auto* ctx = new StoreContext;
  ctx->provider = provider;
  ctx->uri = uri != nullptr ? uri : "";
  std::string error;
  if (!parseKeyUri(ctx->uri, ctx->parsed, error)) {
    ZARN_RAISE(provider, kReasonBadUri, error);
    delete ctx;
    return nullptr;
  }
  return ctx;
}

const OSSL_PARAM* settableParams(void*) {
  static const OSSL_PARAM params[] = {
      OSSL_PARAM_int(OSSL_STORE_PARAM_EXPECT, nullptr),
      OSSL_PARAM_END,
  };
  return params;
}

int setParams(void* vctx, const OSSL_PARAM params[]) {
  StoreContext* ctx = cast(vctx);
  if (params == nullptr) return 1;
  const OSSL_PARAM* p = OSSL_PARAM_locate_const(params, OSSL_STORE_PARAM_EXPECT);
  if (p != nullptr && OSSL_PARAM_get_int(p, &ctx->expect) != 1) return 0;
  return 1;
}

bool wanted(const StoreContext* ctx, ObjectType type) {
  if (ctx->parsed.type != ObjectType::Any && ctx->parsed.type != type) return false;
  switch (ctx->expect) {
    case 0:
      return true;
    case OSSL_STORE_INFO_PKEY:
      return type == ObjectType::PrivateKey;
    case OSSL_STORE_INFO_PUBKEY:
      return type == ObjectType::PublicKey;
    case OSSL_STORE_INFO_CERT:
      return type == ObjectType::Certificate;
    default:
      return false;
  }
}

std::string labels(const ServiceKeys& keys) {
  std::string text;
  for (const auto& key : keys) {
    text += (text.empty() ? "" : ", ") + std::string("\"") + key->label + "\" (token \"" +
            key->token + "\")";
  }
  return text.empty() ? std::string("none") : text;
}

// Looks the URI up; false when nothing matches, with the error raised.
bool lookUp(StoreContext* ctx) {
  ctx->looked = true;
  ServiceKeys keys;
  std::string error;
  if (!serviceKeys(keys, error)) {
    ZARN_RAISE(ctx->provider, kReasonCatalogue, ctx->uri + ": " + error);
    return false;
  }
  const ServiceKeys found = matching(keys, ctx->parsed);
  if (found.empty()) {
    // `error` tells of tokens whose keys could not all be read yet.
    ZARN_RAISE(ctx->provider, kReasonKeyNotFound,
               ctx->uri + ": no key has " + describe(ctx->parsed) + "; the keys are " +
                   labels(keys) + (error.empty() ? "" : "; " + error));
    return false;
  }
  bool any = false;
  for (const auto& key : found) {
    // In the order OpenSSL's programs look for them: the private key first.
    for (const ObjectType type :
         {ObjectType::PrivateKey, ObjectType::PublicKey, ObjectType::Certificate}) {
      if (type == ObjectType::Certificate && key->certificate.empty()) continue;
      // Unless a public key is asked for, the private key stands for both.
      if (type == ObjectType::PublicKey && ctx->parsed.type == ObjectType::Any && ctx->expect == 0)
        continue;
      if (!wanted(ctx, type)) continue;
      ctx->pending.push_back(Object{key, type});
      any = true;
    }
  }
  if (!any) {
    ZARN_RAISE(ctx->provider, kReasonKeyNotFound,
               ctx->uri + ": the key " + describe(ctx->parsed) +
                   " has no object of the kind asked for (it has " +
                   (found.front()->certificate.empty() ? "no certificate" : "a certificate") + ")");
  }
  return any;
}

int loadObject(void* vctx, OSSL_CALLBACK* objectCallback, void* objectArg,
               OSSL_PASSPHRASE_CALLBACK*, void*) {
  StoreContext* ctx = cast(vctx);
  if (!ctx->looked && !lookUp(ctx)) return 0;
  if (ctx->pending.empty()) return 0;
  const Object object = ctx->pending.front();
  ctx->pending.pop_front();
  if (object.type == ObjectType::Certificate) {
    int type = OSSL_OBJECT_CERT;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_OBJECT_PARAM_TYPE, &type),
        OSSL_PARAM_construct_octet_string(
            OSSL_OBJECT_PARAM_DATA, const_cast<unsigned char*>(object.key->certificate.data()),
            object.key->certificate.size()),
        OSSL_PARAM_construct_end(),
    };
    return objectCallback(params, objectArg);
  }
  KeyReference reference =
      referenceTo(ctx->provider, object.key, object.type == ObjectType::PublicKey);
  int type = OSSL_OBJECT_PKEY;
  char dataType[] = "RSA";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_int(OSSL_OBJECT_PARAM_TYPE, &type),
      OSSL_PARAM_construct_utf8_string(OSSL_OBJECT_PARAM_DATA_TYPE, dataType, 0),
      OSSL_PARAM_construct_octet_string(OSSL_OBJECT_PARAM_REFERENCE, &reference, sizeof reference),
      OSSL_PARAM_construct_end(),
  };
  return objectCallback(params, objectArg);
}

int atEnd(void* vctx) {
  const StoreContext* ctx = cast(vctx);
  return ctx->looked && ctx->pending.empty() ? 1 : 0;
}

int closeStore(void* vctx) {
  delete cast(vctx);
  return 1;
}

}  // namespace

const OSSL_DISPATCH kKeyStore[] = {
    {OSSL_FUNC_STORE_OPEN, dispatchFunction(openStore)},
    {OSSL_FUNC_STORE_SETTABLE_CTX_PARAMS, dispatchFunction(settableParams)},
    {OSSL_FUNC_STORE_SET_CTX_PARAMS, dispatchFunction(setParams)},
    {OSSL_FUNC_STORE_LOAD, dispatchFunction(loadObject)},
    {OSSL_FUNC_STORE_EOF, dispatchFunction(atEnd)},
    {OSSL_FUNC_STORE_CLOSE, dispatchFunction(closeStore)},
    {0, nullptr},
};

}  // namespace zarn::provider
