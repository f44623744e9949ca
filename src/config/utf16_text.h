// Text as UTF-16 code units, the way QString holds it, for the parts of the
// library that read text without Qt but must read it exactly as Qt would.
#pragma once

#include <cstddef>
#include <string>

namespace zarn {

// Appends `size` bytes read as UTF-8 the way QString::fromUtf8 reads them: a
// byte order mark at their start is dropped, and each byte of a malformed
// sequence (overlong, a surrogate, past U+10FFFF, cut short) is one U+FFFD.
void appendUtf8(const char* bytes, std::size_t size, std::u16string* text);

// UTF-8 of UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string toUtf8(const std::u16string& text);

}  // namespace zarn
