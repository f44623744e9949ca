/*
 * Turns the text of a GUID into 16 bytes, two hex digits at a time, stepping over the dashes at
 * their four fixed places.
 */
#include "guid.h"

namespace zarn::catalogue {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// On false, bytes may be partly overwritten.
bool parseGuid(const std::string& text, GuidBytes& bytes) {
  if (text.size() != 36) return false;
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int high = hexValue(text[i]);
    // Stays in range: the length is 36 and the last pair starts at 34.
    const int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0 || out >= bytes.size()) return false;
    bytes[out++] = static_cast<unsigned char>(high * 16 + low);
    i += 2;
  }
  return out == bytes.size();
}

}  // namespace zarn::catalogue
