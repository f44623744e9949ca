/*
 * Converts text both ways between UTF-8 bytes and UTF-16 code units. Reading checks one sequence
 * at a time and turns what it cannot decode into U+FFFD; writing joins surrogate pairs first and
 * then picks one to four bytes by the size of the value. Neither direction reports an error: bad
 * input is replaced.
 */
#include "config/utf16_text.h"

namespace zarn {

namespace {

char16_t unit(unsigned value) { return static_cast<char16_t>(value & 0xFFFF); }

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence whose lead byte (not ASCII) is bytes[0]; the
// number of bytes it took, or 0 when it is malformed (the lead byte then
// stands for one U+FFFD and decoding goes on after it).
std::size_t decodeSequence(const unsigned char* bytes, std::size_t size, unsigned* out) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  unsigned value = 0;
  unsigned least = 0;
  // 0x80 to 0xC1 are continuation bytes or leads of overlong forms, and leads above 0xF4 would
  // pass U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return 0;
  if (lead < 0xE0) {
    length = 2;
    least = 0x80;
    value = lead & 0x1Fu;
  } else if (lead < 0xF0) {
    length = 3;
    least = 0x800;
    value = lead & 0x0Fu;
  } else {
    length = 4;
    least = 0x10000;
    value = lead & 0x07u;
  }
  // Checked before the loop, which would otherwise read past the end.
  if (size < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (!isContinuation(bytes[k])) return 0;
    value = (value << 6) | (bytes[k] & 0x3Fu);
  }
  // E0 80 80 gives 0, below its least of 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80
  // gives 0x110000.
  if (value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *out = value;
  return length;
}

}  // namespace

void appendUtf8(const char* data, std::size_t size, std::u16string* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    i = 3;
  }
  while (i < size) {
    if (bytes[i] < 0x80) {
      *text += unit(bytes[i]);
      ++i;
      continue;
    }
    unsigned value = 0;
    const std::size_t length = decodeSequence(bytes + i, size - i, &value);
    if (length == 0) {
      *text += u'\xFFFD';
      // One byte only: in E2 82 41 the E2 and then the 82 each become U+FFFD, and the 41 is still
      // read as "A".
      ++i;
    } else if (value < 0x10000) {
      *text += unit(value);
      i += length;
    } else {
      *text += unit(0xD800 + ((value - 0x10000) >> 10));
      *text += unit(0xDC00 + ((value - 0x10000) & 0x3FF));
      i += length;
    }
  }
}

std::string toUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = text[i];
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i then passes over
      // the low half.
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      value = 0xFFFD;
    }
    if (value < 0x80) {
      out += static_cast<char>(value);
    } else if (value < 0x800) {
      out += static_cast<char>(0xC0 | (value >> 6));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      out += static_cast<char>(0xE0 | (value >> 12));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (value >> 18));
      out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return out;
}

}  // namespace zarn
