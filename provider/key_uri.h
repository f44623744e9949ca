// The URIs that name a key of the service through OSSL_STORE:
//
//   pkcs11:token=ZARN;object=release;type=private     (RFC 7512: token,
//   pkcs11:id=%9b%2e...;type=cert                      object, id, type)
//   zarn:ZARN/release                                  token and label
//   zarn:ZARN/id=9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01  token and id (GUID or hex)
//   zarn:release, zarn:/id=9b2e4c60...                 in any token
//
// Values are percent-decoded. A pkcs11: URI's query (pin-value,
// module-path, ...) is about choosing a module and a PIN: it is ignored,
// as the PIN is. Path attributes other than those four are refused, so
// that a URI never matches a key it did not mean.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::provider {

using Bytes = std::vector<unsigned char>;

enum class ObjectType { Any, PrivateKey, PublicKey, Certificate };

struct KeyUri {
  std::optional<std::string> token;  // none: any token
  std::optional<std::string> label;
  std::optional<Bytes> id;
  ObjectType type = ObjectType::Any;
};

// Whether the URI has one of the two schemes (then the provider answers it).
bool isKeyUri(std::string_view uri);

// False with `error` saying what is wrong.
bool parseKeyUri(std::string_view uri, KeyUri& parsed, std::string& error);

// "token ZARN, label release, id 9b2e...", for messages about the URI.
std::string describe(const KeyUri& uri);

}  // namespace zarn::provider
