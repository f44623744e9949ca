// Resident memory of this process, read from /proc/self/status.
#pragma once

#include <cstdint>

namespace zarn::bench {

// VmRSS: what is resident now, in bytes; 0 when unreadable.
std::uint64_t residentBytes();
// VmHWM: the most that was ever resident in this process, in bytes.
std::uint64_t peakResidentBytes();

}  // namespace zarn::bench
