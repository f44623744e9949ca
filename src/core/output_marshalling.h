// Hands one registered output to the caller after a successful run.
#pragma once

#include <cstddef>

#include "core/io_argument_set.h"
#include "core/return_code.h"

namespace zarn {

// A new NUL-terminated new[] array in *target; the caller owns it. InternalError
// for an unset or invalid output, AllocationFailed when allocation fails;
// *target is left unchanged on failure.
ReturnCode copyStringOutput(const IoArgumentSet& arguments, char** target, ArgNameId id);

// How a buffer copy answers a caller that does not know the size in advance.
enum class BufferSizing {
  // A null buffer is refused; a too small one leaves the capacity untouched.
  Fixed,
  // A null buffer asks for the size: *capacity receives it and the copy
  // succeeds without writing. A too small buffer is refused but *capacity
  // receives the size needed.
  Reported,
};

// Copies the bytes into the caller's buffer of *capacity bytes and stores the
// byte count in *capacity. InternalError when the output is invalid or larger
// than the capacity (buffer untouched) or a pointer is null (see BufferSizing).
ReturnCode copyBufferOutput(const IoArgumentSet& arguments, unsigned char* buffer,
                            std::size_t* capacity, ArgNameId id, BufferSizing sizing);

// The same with a 32-bit capacity word and BufferSizing::Fixed.
ReturnCode copyBufferOutput(const IoArgumentSet& arguments, unsigned char* buffer,
                            unsigned int* capacity, ArgNameId id);

}  // namespace zarn
