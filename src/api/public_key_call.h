// The public key fetch behind both interfaces.
#pragma once

#include <QVariant>
#include <cstddef>

namespace zarn {

// Where the key goes: the C++ interface's 32-bit capacity word, or (when
// there is none) the C interface's size_t length, which also answers size
// queries (a null buffer) and tells a too small buffer the size needed.
// Neither given: InvalidInput.
struct PublicKeyTarget {
  unsigned char* buffer = nullptr;
  unsigned int* capacityWord = nullptr;
  std::size_t* length = nullptr;
};

int fetchPublicKeyCall(int* code, const char* methodName, const char* configFile, const char* spid,
                       const QVariant& keyId, int format, const PublicKeyTarget& target);

}  // namespace zarn
