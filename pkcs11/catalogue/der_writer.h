// Just enough DER to write the public key structures the token hands out.
#pragma once

#include "bytes.h"

namespace zarn::catalogue::der {

// Tag, definite length and content of one element, appended to `out`.
void append(Bytes& out, unsigned char tag, const Bytes& content);

// An INTEGER of an unsigned big-endian number.
void appendUnsigned(Bytes& out, const Bytes& number);

inline constexpr unsigned char kInteger = 0x02;
inline constexpr unsigned char kBitString = 0x03;
inline constexpr unsigned char kNull = 0x05;
inline constexpr unsigned char kObjectId = 0x06;
inline constexpr unsigned char kSequence = 0x30;

}  // namespace zarn::catalogue::der
