/*
 * Builds an RSA key from its raw modulus and exponent and hands it out as an OpenSSL key, DER or
 * PEM. The constructor does the real work: it splits the bytes, writes the PKCS#1 DER by hand and
 * decodes that into the OpenSSL key. Later calls read these stored results; only PEM is encoded on
 * request. If a number is empty or decoding fails, the object still exists but has no key, and the
 * encoders then return a marker text instead of bytes.
 */
#include "crypto/public_key.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "core/constants.h"
#include "crypto/openssl_ptr.h"
#include "crypto/rsa_key_cache.h"
#include "logging/log.h"

namespace zarn {

namespace {

// Failure travels in the returned bytes, so a caller has to compare with this marker; the result
// is not empty on failure.
QByteArray marker() { return QByteArray(kInternalErrorString); }

// A DER length: one byte below 128, else the count of big-endian bytes
// that follow, with the high bit set.
QByteArray derLength(int length) {
  if (length < 0x80) {
    return QByteArray(1, static_cast<char>(length));
  }
  // For example 270 is 0x10E: the loop collects 01 0E, and the count 2 with the high bit gives 82
  // 01 0E.
  QByteArray bytes;
  for (int rest = length; rest > 0; rest >>= 8) {
    bytes.prepend(static_cast<char>(rest & 0xFF));
  }
  return bytes.prepend(static_cast<char>(0x80 | bytes.size()));
}

// A non-negative DER INTEGER of big-endian bytes: no leading zero bytes but
// one that keeps the top bit clear.
QByteArray derInteger(const QByteArray& bigEndian) {
  int first = 0;
  // Stops before the last byte, so zero keeps one byte 00. For an empty array the bound is -1 and
  // the loop does not run.
  while (first < bigEndian.size() - 1 && bigEndian.at(first) == '\0') {
    ++first;
  }
  QByteArray content = bigEndian.mid(first);
  if (content.isEmpty()) {
    content = QByteArray(1, '\0');
  }
  // DER integers are signed: 80 alone would read as negative, so it becomes 00 80.
  if ((static_cast<unsigned char>(content.at(0)) & 0x80) != 0) {
    content.prepend('\0');
  }
  return derLength(content.size()).prepend('\x02') + content;
}

// The PKCS#1 RSAPublicKey, SEQUENCE { modulus INTEGER, publicExponent
// INTEGER }, written directly.
QByteArray rsaPublicKeyDer(const QByteArray& modulus, const QByteArray& exponent) {
  // A 2048-bit modulus with its top bit set takes 261 bytes and the exponent 01 00 01 takes 5; the
  // sum 266 gives the header 30 82 01 0A.
  const QByteArray integers = derInteger(modulus) + derInteger(exponent);
  return derLength(integers.size()).prepend('\x30') + integers;
}

}  // namespace

PublicKey::PublicKey() { ZLOG_DEBUG() << "Initializing new public key"; }

PublicKey::PublicKey(const QByteArray& raw, int modulusSize) : PublicKey() {
  ZLOG_DEBUG() << "New public key. Raw data size:" << raw.size();
  // A negative size counts as 0, which leaves the modulus empty. A size at or beyond the end of
  // `raw` leaves the exponent empty. Either way no key is made.
  const int n = modulusSize < 0 ? 0 : modulusSize;
  modulus_ = raw.left(n);
  if (raw.size() > n) {
    exponent_ = raw.mid(n);
  }
  ZLOG_DEBUG() << "Modulus size:" << modulus_.size();
  ZLOG_DEBUG() << "Public key modulus:" << modulus_.toHex();
  ZLOG_DEBUG() << "Public key exponent:" << exponent_.toHex();
  if (!modulus_.isEmpty() && !exponent_.isEmpty()) {
    der_ = rsaPublicKeyDer(modulus_, exponent_);
    key_ = decodeRsaPublicKey(der_);
    // The failure shows only as a null key_; the queue is emptied so that a later OpenSSL call is
    // not blamed for it.
    if (key_ == nullptr) {
      ERR_clear_error();
    }
  }
}

// The copy takes its own reference, to match the EVP_PKEY_free in its destructor.
PublicKey::PublicKey(const PublicKey& other)
    : modulus_(other.modulus_), exponent_(other.exponent_), der_(other.der_), key_(other.key_) {
  if (key_ != nullptr) {
    EVP_PKEY_up_ref(key_);
  }
}

PublicKey& PublicKey::operator=(const PublicKey& other) {
  // Without this test, self-assignment would release key_, set it to null and then copy that null
  // back, losing the key.
  if (this != &other) {
    if (other.key_ != nullptr) {
      EVP_PKEY_up_ref(other.key_);
    }
    release();
    modulus_ = other.modulus_;
    exponent_ = other.exponent_;
    der_ = other.der_;
    key_ = other.key_;
  }
  return *this;
}

PublicKey::~PublicKey() {
  ZLOG_DEBUG() << "Public key destructor";
  release();
}

// Drops this object's reference only; OpenSSL frees the key when the last copy lets go. The null
// keeps a second call from releasing it twice.
void PublicKey::release() {
  if (key_ != nullptr) {
    ZLOG_DEBUG() << "Free PKEY";
    EVP_PKEY_free(key_);
    key_ = nullptr;
  }
}

bool PublicKey::isValid() const {
  ZLOG_DEBUG() << "Validating public key container";
  if (modulus_.isEmpty() || exponent_.isEmpty()) {
    return false;
  }
  ZLOG_DEBUG() << "Modulus and exponent defined";
  if (key_ == nullptr) {
    return false;
  }
  ZLOG_DEBUG() << "RSA container not null";
  return true;
}

// The pointer is valid only while this object holds its reference; a caller that keeps it longer
// must take one of its own.
EVP_PKEY* PublicKey::evpKey() const {
  if (!isValid()) {
    ZLOG_ERROR() << "Public key not valid";
    return nullptr;
  }
  return key_;
}

QByteArray PublicKey::encode(PublicKeyEncoding encoding) const {
  return encode(static_cast<int>(encoding));
}

// Takes a plain number so that a value from outside the enumeration can arrive here; it gets the
// marker.
QByteArray PublicKey::encode(int encoding) const {
  if (!isValid()) {
    return marker();
  }
  switch (encoding) {
    case static_cast<int>(PublicKeyEncoding::Der):
      ZLOG_DEBUG() << "Encoding public key to DER";
      return toDer();
    case static_cast<int>(PublicKeyEncoding::Pem):
      ZLOG_DEBUG() << "Encoding public key to PEM";
      return toPem();
    default:
      ZLOG_ERROR() << "Unsupported public key encoding scheme";
      return marker();
  }
}

QByteArray PublicKey::toDer() const {
  ZLOG_DEBUG() << "Encoding Public key to DER";
  // key_ is set only after der_ was written from two non-empty numbers, so this one test also
  // covers der_.
  if (key_ == nullptr) {
    ZLOG_ERROR() << "Public key RSA encoding failed";
    return marker();
  }
  // Written directly when the key was made: the same bytes as OpenSSL's
  // encoder gives, without the encoder look-up that costs more than the
  // signature check.
  const QByteArray& result = der_;
  ZLOG_DEBUG() << "Der length:" << result.size();
  ZLOG_DEBUG() << "Der-encoded public key:" << result.toHex();
  return result;
}

QByteArray PublicKey::toPem() const {
  ossl::BioPtr bio(BIO_new(BIO_s_mem()));
  EVP_PKEY* key = evpKey();
  // Tested in this order because the later calls need both the BIO and the key; evpKey has already
  // logged an invalid key by then.
  if (!bio || key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA ||
      PEM_write_bio_PUBKEY(bio.get(), key) != 1) {
    ZLOG_ERROR() << "Couldn not write to BIO";
    ERR_clear_error();
    return marker();
  }
  ZLOG_DEBUG() << "PKEY created successfully";
  char* data = nullptr;
  // `data` points into the BIO's own memory, so the bytes are copied into the returned array
  // before the BIO is freed on return.
  const long length = BIO_get_mem_data(bio.get(), &data);
  if (length < 1 || data == nullptr) {
    ZLOG_ERROR() << "Couldn't read BIO container";
    return marker();
  }
  ZLOG_DEBUG() << "PEM length:" << static_cast<qint64>(length);
  return QByteArray(data, static_cast<int>(length));
}

}  // namespace zarn
