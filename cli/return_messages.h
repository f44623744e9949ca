// Messages of the library's return codes, for error lines on stderr.
#pragma once

#include <cstdint>

namespace zarn::cli {

// The library's own text for a code; "General signing error" for codes the
// library reports without a message of their own.
const char* returnCodeMessage(std::uint32_t code);

}  // namespace zarn::cli
