// Sign-operation GUIDs: the text form the service uses and the 16 bytes that
// become the CKA_ID of a key's objects.
#pragma once

#include <array>
#include <string>

namespace zarn::catalogue {

using GuidBytes = std::array<unsigned char, 16>;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hex digits of either case; the
// bytes are taken in the order they are written.
bool parseGuid(const std::string& text, GuidBytes& bytes);

}  // namespace zarn::catalogue
