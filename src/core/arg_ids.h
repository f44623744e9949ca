// Names and value types of a call's inputs and outputs, and the per-call
// attributes the argument set carries.
#pragma once

#include <QString>

namespace zarn {

enum class ArgNameId : int {
  Spid = 1,
  ContentId = 2,
  KeyId = 3,
  PublicKeyFormat = 4,
  Signature = 5,
  PublicKey = 7,
  ConfigFile = 9,
  Identity = 10,
  Permissions = 11,
  SignOperationGuid = 12,
  RequestId = 13,
  SignResult = 14,
  Requests = 15,
  RequestFilter = 16,
  UserName = 17,
  Password = 18,
  FileName = 19,
  FileSize = 20,
  Mechanism = 21,
  HashAlgorithmName = 22,
};

// Any matches every type, and is used only to ask whether an output exists.
enum class ArgTypeId : int {
  Any = 0,
  File = 1,
  Number = 2,
  String = 3,
  HexString = 4,
  ByteArray = 5,
  Json = 6,
  Username = 7,
  Password = 8,
  Guid = 9,
};

enum class MethodKind : int {
  None = 0,
  Signing = 1,
  PublicKeyFetch = 4,
  Identity = 6,
  Permissions = 7,
  RequestList = 8,
  RequestById = 9,
  Authenticate = 10,
  PersistPassword = 11,
};

// Index = value into the hash-name table "NOTSET", "SHA256", "SHA384", "SHA512".
enum class HashAlgorithm : int { NotSet = 0, Sha256 = 1, Sha384 = 2, Sha512 = 3 };

// Index = value into "NOTSET", "PKCS#1 1.5", "PKCS#1 2.1".
enum class SignatureScheme : int { NotSet = 0, Pkcs1v15 = 1, Pss = 2 };

enum class SigningMode : int { None = 0, Completed = 1, Pending = 2 };

inline constexpr int kHashAlgorithmCount = 4;
inline constexpr const char* kHashAlgorithmNames[kHashAlgorithmCount] = {"NOTSET", "SHA256",
                                                                         "SHA384", "SHA512"};
// The algorithm of a name in the table: "SHA256", "SHA384" or "SHA512"
// (case-sensitive); NotSet for any other name, "NOTSET" included.
inline HashAlgorithm hashAlgorithmNamed(QStringView name) {
  for (int i = 1; i < kHashAlgorithmCount; ++i) {
    if (name == QLatin1String(kHashAlgorithmNames[i])) {
      return static_cast<HashAlgorithm>(i);
    }
  }
  return HashAlgorithm::NotSet;
}

// Digest length in bytes per HashAlgorithm (0 for NotSet).
inline constexpr int kHashDigestSizes[kHashAlgorithmCount] = {0, 32, 48, 64};
inline constexpr const char* kSignatureSchemeNames[3] = {"NOTSET", "PKCS#1 1.5", "PKCS#1 2.1"};

inline int toInt(ArgNameId id) { return static_cast<int>(id); }
inline int toInt(ArgTypeId type) { return static_cast<int>(type); }

// What the server tells about a sign operation.
struct SignOperationRecord {
  QString name;
  QString guid;
  QString hashingAlgorithm;
  bool payloadRequired = false;
};

// One project that matched a project search.
struct ProjectMatch {
  QString name;
  QString guid;
};

}  // namespace zarn
