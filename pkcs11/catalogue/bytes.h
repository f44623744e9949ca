// Byte strings of the module, and wiping those that held a secret.
#pragma once

#include <string>
#include <vector>

namespace zarn::catalogue {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const unsigned char* data, std::size_t length) {
  return data == nullptr ? Bytes() : Bytes(data, data + length);
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Overwrites the characters before the memory goes back to the allocator;
// the volatile pointer keeps the compiler from dropping the stores.
inline void wipe(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

}  // namespace zarn::catalogue
