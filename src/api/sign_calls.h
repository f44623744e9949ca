// The signing calls behind both interfaces. The exported functions convert
// their arguments into these descriptions (a C++ caller's pointers are read
// here, a C caller's values taken as they are) and name themselves.
#pragma once

#include <QVariant>
#include <cstdint>
#include <optional>

namespace zarn {

// What is signed: the caller's data, or a digest that the caller computed.
struct SignInput {
  enum class Kind { Data, Digest };
  Kind kind = Kind::Data;
  const unsigned char* bytes = nullptr;
  std::optional<std::uint64_t> length;  // empty: the caller gave no length
};

// Number inputs (file size, key id) are invalid values when the caller gave
// none, which registration refuses.
struct GuidSignArguments {
  const char* configFile = nullptr;
  const char* guid = nullptr;
  const char* mechanism = nullptr;      // null or "": "RSA_PKCS"
  const char* hashAlgorithm = nullptr;  // null or "": "SHA256"
  SignInput input;
  char** result = nullptr;
  const char* fileName = nullptr;
  QVariant fileSize;
};

struct KvbSignArguments {
  const char* configFile = nullptr;
  const char* spid = nullptr;
  QVariant keyId;
  const char* contentId = nullptr;
  SignInput input;
  char** result = nullptr;
  const char* fileName = nullptr;
  QVariant fileSize;
};

// Signs under a sign operation named by its GUID. A digest must have the
// length of its hash algorithm (InvalidInput otherwise, before any request).
int signByGuidCall(int* code, const char* methodName, const GuidSignArguments& a);

// Signs under the sign operation that SPID, Key ID and Content ID identify.
int kvbSignCall(int* code, const char* methodName, const KvbSignArguments& a);

}  // namespace zarn
