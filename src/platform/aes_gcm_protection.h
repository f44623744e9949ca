// Data protection by AES-256-GCM under the user's key file. The protected
// form is: one format-version byte, the 12-byte nonce, the ciphertext and the
// 16-byte tag; the version byte is authenticated too.
#pragma once

#include "platform/data_protection.h"

namespace zarn {

// Error numbers of this backend besides errno (key file) and those of
// user_key_file.h.
inline constexpr int kProtectionFormatError = 0x7A01;  // too short, unknown version
// Damaged, or protected under another user's key.
inline constexpr int kProtectionAuthenticationFailed = 0x7A02;
inline constexpr int kProtectionCipherError = 0x7A03;  // OpenSSL refused a step

class AesGcmProtection : public DataProtection {
 public:
  int protect(const QByteArray& plain, QByteArray& protectedBytes) override;
  int unprotect(const QByteArray& protectedBytes, QByteArray& plain) override;
};

}  // namespace zarn
