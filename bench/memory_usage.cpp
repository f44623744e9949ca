#include "memory_usage.h"

#include <cstdio>
#include <cstring>

namespace zarn::bench {

namespace {

// The kernel writes these fields in kB.
std::uint64_t statusField(const char* name) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  const std::size_t nameLength = std::strlen(name);
  char line[256];
  std::uint64_t kib = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
      unsigned long long value = 0;
      if (std::sscanf(line + nameLength + 1, "%llu", &value) == 1) kib = value;
      break;
    }
  }
  std::fclose(file);
  return kib * 1024u;
}

}  // namespace

std::uint64_t residentBytes() { return statusField("VmRSS"); }

std::uint64_t peakResidentBytes() { return statusField("VmHWM"); }

}  // namespace zarn::bench
