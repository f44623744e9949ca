/*
 * Writes DER elements at the end of a byte buffer, with the shortest form of each length and
 * number.
 */
#include "der_writer.h"

namespace zarn::catalogue::der {

void append(Bytes& out, unsigned char tag, const Bytes& content) {
  out.push_back(tag);
  const std::size_t length = content.size();
  if (length < 0x80) {
    out.push_back(static_cast<unsigned char>(length));
  } else {
    // The long form: 0x80 plus the count of length bytes, then the length, high byte first. 270
    // bytes of content give 82 01 0E.
    Bytes digits;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
      digits.insert(digits.begin(), static_cast<unsigned char>(rest & 0xFF));
    }
    out.push_back(static_cast<unsigned char>(0x80 | digits.size()));
    out.insert(out.end(), digits.begin(), digits.end());
  }
  out.insert(out.end(), content.begin(), content.end());
}

void appendUnsigned(Bytes& out, const Bytes& number) {
  std::size_t first = 0;
  while (first + 1 < number.size() && number[first] == 0) ++first;
  Bytes content(number.begin() + static_cast<std::ptrdiff_t>(first), number.end());
  // A set top bit would make the INTEGER negative, so 80 is written as 00 80. An empty number
  // becomes 00.
  if (content.empty() || (content.front() & 0x80) != 0) content.insert(content.begin(), 0);
  append(out, kInteger, content);
}

}  // namespace zarn::catalogue::der
