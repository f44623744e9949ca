// Per-user protection of stored data: what one user protects only that user
// can unprotect again. The library sees this interface only; the backend is
// chosen in data_protection.cpp and tests may put their own in its place.
#pragma once

#include <QByteArray>

#include "core/return_code.h"

namespace zarn {

class DataProtection {
 public:
  virtual ~DataProtection() = default;

  // Each returns 0 or the backend's own error number; on failure the output
  // is left as it was.
  virtual int protect(const QByteArray& plain, QByteArray& protectedBytes) = 0;
  virtual int unprotect(const QByteArray& protectedBytes, QByteArray& plain) = 0;
};

// The backend in use: the override when one is set, else AES-256-GCM under
// the user's key file.
DataProtection& currentDataProtection();

// Tests only: nullptr restores the real backend. The caller keeps ownership.
void setDataProtectionOverride(DataProtection* backend);

// Replace `out` with the protected form of `in`. GeneralError after "Failure
// to cypher data".
ReturnCode protectData(const QByteArray& in, QByteArray& out);
// Replace `out` with the plain bytes. GeneralError after "Unable to decrypt
// data" and the backend's error number.
ReturnCode unprotectData(const QByteArray& in, QByteArray& out);

}  // namespace zarn
