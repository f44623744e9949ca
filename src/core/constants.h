// Constant texts shared by every part of the library.
#pragma once

namespace zarn {

inline constexpr const char kLibraryName[] = "ZARNlib";
// The value of every registered output until a step sets it.
inline constexpr const char kNotSetByZarn[] = "NOTSET_BY_ZARN";
// Returned by look-ups that fail; callers compare against it.
inline constexpr const char kInternalErrorString[] = "ZARN INTERNAL ERROR STRING";

}  // namespace zarn
