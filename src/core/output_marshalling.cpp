#include "core/output_marshalling.h"

#include <cstring>
#include <new>

#include "core/constants.h"
#include "logging/log.h"

namespace zarn {

namespace {

// The output as bytes, or InternalError when it is missing or carries the
// marker of a failed look-up.
ReturnCode outputBytes(const IoArgumentSet& arguments, ArgNameId id, QByteArray& bytes) {
  bytes = arguments.getOutputValue(id).toByteArray();
  // Up to the first NUL, as a C caller would read it.
  if (bytes.isEmpty() || qstrcmp(bytes.constData(), kInternalErrorString) == 0) {
    ZLOG_ERROR() << "Invalid output value";
    return InternalError;
  }
  return Ok;
}

}  // namespace

ReturnCode copyStringOutput(const IoArgumentSet& arguments, char** target, ArgNameId id) {
  if (target == nullptr) {
    ZLOG_ERROR() << "Output pointer for argument with id" << toInt(id) << "is null";
    return InternalError;
  }
  QByteArray bytes;
  ZARN_RETURN_IF_FAILED(outputBytes(arguments, id, bytes));

  // QByteArray keeps a NUL after its data; copying size + 1 bytes takes it.
  const std::size_t n = static_cast<std::size_t>(bytes.size()) + 1;
  ZLOG_DEBUG() << "Allocating memory for output pointer";
  char* copy = nullptr;
  try {
    copy = new char[n];
  } catch (const std::bad_alloc&) {
    ZLOG_FATAL() << "Memory allocation failed for output pointers.";
    return AllocationFailed;
  }
  ZLOG_DEBUG() << "Memory allocated";
  ZLOG_DEBUG() << "Setting output pointer with size of" << n << "bytes";
  std::memcpy(copy, bytes.constData(), n);
  *target = copy;
  return Ok;
}

ReturnCode copyBufferOutput(const IoArgumentSet& arguments, unsigned char* buffer,
                            std::size_t* capacity, ArgNameId id, BufferSizing sizing) {
  const bool sizeQuery = sizing == BufferSizing::Reported && buffer == nullptr;
  if ((buffer == nullptr && !sizeQuery) || capacity == nullptr) {
    ZLOG_ERROR() << "Output buffer or its size for argument with id" << toInt(id) << "is null";
    return InternalError;
  }
  QByteArray bytes;
  ZARN_RETURN_IF_FAILED(outputBytes(arguments, id, bytes));

  const auto n = static_cast<std::size_t>(bytes.size());
  if (sizeQuery) {
    ZLOG_DEBUG() << "Output size for argument with id" << toInt(id) << "is" << n << "bytes";
    *capacity = n;
    return Ok;
  }
  if (n > *capacity) {
    ZLOG_ERROR() << "Output size for input argument with id" << toInt(id) << "is too big";
    if (sizing == BufferSizing::Reported) {
      *capacity = n;
    }
    return InternalError;
  }
  *capacity = n;
  ZLOG_DEBUG() << "Setting output pointer with size of" << n << "bytes";
  std::memcpy(buffer, bytes.constData(), n);
  return Ok;
}

ReturnCode copyBufferOutput(const IoArgumentSet& arguments, unsigned char* buffer,
                            unsigned int* capacity, ArgNameId id) {
  if (capacity == nullptr) {
    return copyBufferOutput(arguments, buffer, static_cast<std::size_t*>(nullptr), id,
                            BufferSizing::Fixed);
  }
  std::size_t wide = *capacity;
  const ReturnCode rc = copyBufferOutput(arguments, buffer, &wide, id, BufferSizing::Fixed);
  if (rc == Ok) {
    *capacity = static_cast<unsigned int>(wide);  // at most the old value
  }
  return rc;
}

}  // namespace zarn
