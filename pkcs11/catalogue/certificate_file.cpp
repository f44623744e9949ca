/*
 * Reads a PEM file into a Certificate of plain bytes. The text is taken in whole once the open
 * file has passed the checks of its type, owner and size, and OpenSSL then parses one certificate
 * after the other from memory. The first fills the result with its DER, names, serial number and
 * RSA key; later ones are parsed and freed. A failure sets error to a phrase without the path,
 * such as "cannot be read", so the caller has to say which file it was.
 */
#include "certificate_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace zarn::catalogue {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* x509) const { X509_free(x509); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// With a null output pointer, OpenSSL's i2d functions allocate the buffer themselves, and it must
// go back through OPENSSL_free. An empty result stands for a failed encoding, since no DER element
// has zero bytes.
template <typename T, typename Encode>
Bytes encoded(const T* object, Encode encode) {
  unsigned char* out = nullptr;
  const int length = encode(object, &out);
  if (length <= 0 || out == nullptr) return {};
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

bool readLeaf(X509* x509, Certificate& certificate, std::string& error) {
  certificate.der =
      encoded(x509, [](const X509* x, unsigned char** out) { return i2d_X509(x, out); });
  certificate.subject =
      encoded(X509_get_subject_name(x509),
              [](const X509_NAME* n, unsigned char** out) { return i2d_X509_NAME(n, out); });
  certificate.issuer =
      encoded(X509_get_issuer_name(x509),
              [](const X509_NAME* n, unsigned char** out) { return i2d_X509_NAME(n, out); });
  certificate.serialNumber =
      encoded(X509_get0_serialNumber(x509),
              [](const ASN1_INTEGER* i, unsigned char** out) { return i2d_ASN1_INTEGER(i, out); });
  if (certificate.der.empty() || certificate.subject.empty() || certificate.issuer.empty() ||
      certificate.serialNumber.empty()) {
    error = "its first certificate cannot be encoded again";
    return false;
  }
  // The key's bytes as written in the certificate, not an OpenSSL key object.
  ASN1_OBJECT* algorithm = nullptr;
  // Will point into the certificate, which keeps ownership, so the bytes must be used before x509
  // is freed.
  const unsigned char* keyBytes = nullptr;
  int keyLength = 0;
  if (X509_PUBKEY_get0_param(&algorithm, &keyBytes, &keyLength, nullptr,
                             X509_get_X509_PUBKEY(x509)) != 1 ||
      OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
    error = "its first certificate is not for an RSA key";
    return false;
  }
  if (!readRsaPublicKey(bytesOf(keyBytes, static_cast<std::size_t>(keyLength)), certificate.key)) {
    error = "the RSA key of its first certificate cannot be read";
    return false;
  }
  return true;
}

// A certificate folder may be shared (CERTIFICATE_DIR): the file is opened
// without following a link or waiting on a FIFO, and must be a regular file
// of this user's or root's, of at most a mebibyte.
bool readOwnFile(const std::string& path, std::string& text, std::string& error) {
  constexpr off_t kMaxBytes = 1 << 20;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot be read";
    return false;
  }
  // The checks go through the open descriptor, not the path, so they hold for the very file that
  // is read, even if the path is replaced meanwhile.
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (!ok || !S_ISREG(info.st_mode) || (info.st_uid != getuid() && info.st_uid != 0)) {
    error = "is not a regular file of this user's";
    ok = false;
  } else if (info.st_size > kMaxBytes) {
    error = "is larger than 1 MiB";
    ok = false;
  }
  if (ok) {
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // A read may deliver less than asked, so the loop goes on until the size from fstat is
    // reached. A 0 before that means the file has shrunk and counts as a failure; bytes added
    // after fstat are not read.
    while (ok && done < text.size()) {
      const ssize_t got = read(fd, text.data() + done, text.size() - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    if (!ok) error = "cannot be read";
  }
  close(fd);
  return ok;
}

}  // namespace

bool readCertificateFile(const std::string& path, Certificate& certificate, std::string& error) {
  std::string text;
  if (!readOwnFile(path, text, error)) return false;
  // The BIO reads the text in place, so text is declared first and destroyed last. The cast to int
  // cannot overflow because the file is at most 1 MiB.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    ERR_clear_error();
    error = "cannot be read";
    return false;
  }
  int count = 0;
  bool ok = true;
  for (;;) {
    X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!x509) break;
    if (count++ == 0) ok = readLeaf(x509.get(), certificate, error);
    if (!ok) break;
  }
  // The end of the file ends the loop with "no start line"; anything else
  // is a block that is not a certificate.
  const unsigned long last = ERR_peek_last_error();
  const bool atEnd =
      ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE;
  // OpenSSL's error queue belongs to the thread, so errors left in it could be taken by other code
  // for its own.
  ERR_clear_error();
  if (!ok) return false;
  if (count == 0) {
    error = "holds no PEM certificate";
    return false;
  }
  // By now the first certificate has been stored, so callers must go by the return value and not
  // by whether certificate is filled.
  if (!atEnd) {
    error = "holds a PEM block that is not a certificate";
    return false;
  }
  return true;
}

}  // namespace zarn::catalogue
