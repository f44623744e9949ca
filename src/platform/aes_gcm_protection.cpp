#include "platform/aes_gcm_protection.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>

#include "core/wipe.h"
#include "logging/fork_safe_mutex.h"
#include "platform/user_folder.h"
#include "platform/user_key_file.h"

namespace zarn {

namespace {

constexpr char kFormatVersion = 1;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
constexpr int kOverhead = 1 + kNonceSize + kTagSize;

struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherFree>;
using ContextPtr = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char* bytes(const QByteArray& array) {
  return reinterpret_cast<const unsigned char*>(array.constData());
}
unsigned char* bytes(QByteArray& array) { return reinterpret_cast<unsigned char*>(array.data()); }

// Holds the user's key for one operation and wipes it on every way out.
class KeyScope {
 public:
  KeyScope() : error_(loadOrCreateUserKey(zarnFolderPath(), key_)) {}
  ~KeyScope() { wipe(key_); }
  KeyScope(const KeyScope&) = delete;
  KeyScope& operator=(const KeyScope&) = delete;
  int error() const { return error_; }
  const unsigned char* data() const { return bytes(key_); }

 private:
  QByteArray key_;
  int error_;
};

// The cipher, looked up once for the process (every container read and
// write needs it; the look-up searches the providers under their lock).
// Kept, never freed: freeing it after OpenSSL's own exit handler would reach
// into freed provider state. A failed look-up is tried again next time.
const EVP_CIPHER* gcmCipher() {
  static std::atomic<EVP_CIPHER*> kept{nullptr};
  EVP_CIPHER* cipher = kept.load(std::memory_order_acquire);
  if (cipher != nullptr) {
    return cipher;
  }
  CipherPtr fetched(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  if (!fetched) {
    return nullptr;
  }
  EVP_CIPHER* expected = nullptr;
  if (kept.compare_exchange_strong(expected, fetched.get(), std::memory_order_acq_rel)) {
    return fetched.release();
  }
  return expected;  // another thread kept its own first; ours goes
}

// Runs one GCM pass (encrypt or decrypt) over `in` into `out`, which has room
// for in.size() bytes. For decryption `tag` is the expected tag; for
// encryption it receives the tag.
int runGcm(bool encrypt, const unsigned char* key, const unsigned char* nonce, const QByteArray& in,
           QByteArray& out, unsigned char* tag) {
  const EVP_CIPHER* cipher = gcmCipher();
  ContextPtr context(EVP_CIPHER_CTX_new());
  if (cipher == nullptr || !context) {
    return kProtectionCipherError;
  }
  size_t nonceSize = kNonceSize;
  const OSSL_PARAM nonceParams[] = {
      OSSL_PARAM_construct_size_t(OSSL_CIPHER_PARAM_AEAD_IVLEN, &nonceSize), OSSL_PARAM_END};
  if (EVP_CipherInit_ex2(context.get(), cipher, key, nonce, encrypt ? 1 : 0, nonceParams) != 1) {
    return kProtectionCipherError;
  }
  const unsigned char version = static_cast<unsigned char>(kFormatVersion);
  int length = 0;
  if (EVP_CipherUpdate(context.get(), nullptr, &length, &version, 1) != 1) {
    return kProtectionCipherError;
  }
  int written = 0;
  if (!in.isEmpty() &&
      EVP_CipherUpdate(context.get(), bytes(out), &written, bytes(in), in.size()) != 1) {
    return kProtectionCipherError;
  }
  if (!encrypt) {
    OSSL_PARAM tagParams[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kTagSize),
        OSSL_PARAM_END};
    if (EVP_CIPHER_CTX_set_params(context.get(), tagParams) != 1) {
      return kProtectionCipherError;
    }
  }
  int finalLength = 0;
  if (EVP_CipherFinal_ex(context.get(), bytes(out) + written, &finalLength) != 1) {
    return encrypt ? kProtectionCipherError : kProtectionAuthenticationFailed;
  }
  if (encrypt) {
    OSSL_PARAM tagParams[] = {
        OSSL_PARAM_construct_octet_string(OSSL_CIPHER_PARAM_AEAD_TAG, tag, kTagSize),
        OSSL_PARAM_END};
    if (EVP_CIPHER_CTX_get_params(context.get(), tagParams) != 1) {
      return kProtectionCipherError;
    }
  }
  return written + finalLength == in.size() ? 0 : kProtectionCipherError;
}

}  // namespace

int AesGcmProtection::protect(const QByteArray& plain, QByteArray& protectedBytes) {
  // OpenSSL's random generator is locked here: not split by a fork
  // (fork_safe_mutex.h).
  const ForkGatePass pass;
  if (plain.size() > INT_MAX - kOverhead) {
    return kProtectionFormatError;
  }
  const KeyScope key;
  if (key.error() != 0) {
    return key.error();
  }
  QByteArray sealed(kOverhead + plain.size(), '\0');
  sealed[0] = kFormatVersion;
  unsigned char* nonce = bytes(sealed) + 1;
  if (RAND_bytes(nonce, kNonceSize) != 1) {
    return kProtectionCipherError;
  }
  QByteArray cipherText(plain.size(), '\0');
  unsigned char tag[kTagSize] = {};
  const int error = runGcm(true, key.data(), nonce, plain, cipherText, tag);
  if (error != 0) {
    return error;
  }
  std::copy(cipherText.cbegin(), cipherText.cend(), sealed.begin() + 1 + kNonceSize);
  std::copy(tag, tag + kTagSize, bytes(sealed) + 1 + kNonceSize + plain.size());
  protectedBytes = std::move(sealed);
  return 0;
}

int AesGcmProtection::unprotect(const QByteArray& protectedBytes, QByteArray& plain) {
  const ForkGatePass pass;
  if (protectedBytes.size() < kOverhead || protectedBytes.at(0) != kFormatVersion) {
    return kProtectionFormatError;
  }
  const KeyScope key;
  if (key.error() != 0) {
    return key.error();
  }
  const int textSize = protectedBytes.size() - kOverhead;
  const QByteArray cipherText = protectedBytes.mid(1 + kNonceSize, textSize);
  unsigned char tag[kTagSize] = {};
  std::copy(protectedBytes.cend() - kTagSize, protectedBytes.cend(), tag);
  QByteArray opened(textSize, '\0');
  const int error = runGcm(false, key.data(), bytes(protectedBytes) + 1, cipherText, opened, tag);
  if (error != 0) {
    wipe(opened);
    return error;
  }
  plain = std::move(opened);
  return 0;
}

}  // namespace zarn
