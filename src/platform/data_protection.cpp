#include "platform/data_protection.h"

#include <atomic>

#include "core/wipe.h"
#include "logging/log.h"
#include "platform/aes_gcm_protection.h"

namespace zarn {

namespace {

std::atomic<DataProtection*> g_override{nullptr};

// The old contents of an output array may be a secret of its own.
void overwriteWithDigitZero(QByteArray& bytes) {
  if (!bytes.isEmpty() && bytes.isDetached()) {
    bytes.fill('0');
  }
  bytes = QByteArray();
}

}  // namespace

DataProtection& currentDataProtection() {
  if (DataProtection* backend = g_override.load()) {
    return *backend;
  }
  static AesGcmProtection real;
  return real;
}

void setDataProtectionOverride(DataProtection* backend) { g_override.store(backend); }

ReturnCode protectData(const QByteArray& in, QByteArray& out) {
  QByteArray sealed;
  if (currentDataProtection().protect(in, sealed) != 0) {
    ZLOG_ERROR() << "Failure to cypher data";
    return GeneralError;
  }
  overwriteWithDigitZero(out);
  out = std::move(sealed);
  return Ok;
}

ReturnCode unprotectData(const QByteArray& in, QByteArray& out) {
  QByteArray plain;
  const int error = currentDataProtection().unprotect(in, plain);
  if (error != 0) {
    wipe(plain);
    ZLOG_ERROR() << "Unable to decrypt data" << error;
    return GeneralError;
  }
  overwriteWithDigitZero(out);
  // Moved, not copied: no second plain copy is left behind to wipe.
  out = std::move(plain);
  return Ok;
}

}  // namespace zarn
