// Hands one registered output to the caller after a successful run.
#pragma once

#include "core/io_argument_set.h"
#include "core/return_code.h"

namespace zarn {

// A new NUL-terminated new[] array in *target; the caller owns it. InternalError
// for an unset or invalid output, AllocationFailed when allocation fails;
// *target is left unchanged on failure.
ReturnCode copyStringOutput(const IoArgumentSet& arguments, char** target, ArgNameId id);

// Copies the bytes into the caller's buffer of *capacity bytes and stores the
// byte count in *capacity. InternalError when the output is invalid or larger
// than the capacity (buffer and capacity untouched) or a pointer is null.
ReturnCode copyBufferOutput(const IoArgumentSet& arguments, unsigned char* buffer,
                            unsigned int* capacity, ArgNameId id);

}  // namespace zarn
