/*
 * Converts RSA public keys between DER and a plain pair of modulus and exponent bytes. OpenSSL
 * parses the input, while output is built with the DER writer; the two-number sequence from
 * rsaPublicKeyDer is the base of both the SubjectPublicKeyInfo and the OpenSSL key.
 */
#include "rsa_public_key.h"

#include <openssl/asn1.h>
#include <openssl/err.h>

#include <memory>

#include "der_writer.h"

namespace zarn::catalogue {

namespace {

struct SequenceFree {
  void operator()(ASN1_SEQUENCE_ANY* sequence) const {
    // Frees the elements together with the stack; freeing the stack alone would leak them.
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
  }
};

// The magnitude of a non-negative INTEGER, without leading zero bytes.
bool readUnsigned(const ASN1_TYPE* element, Bytes& out) {
  if (element == nullptr || element->type != V_ASN1_INTEGER) return false;
  const ASN1_INTEGER* integer = element->value.integer;
  const unsigned char* data = ASN1_STRING_get0_data(integer);
  std::size_t length = static_cast<std::size_t>(ASN1_STRING_length(integer));
  while (length > 0 && *data == 0) {
    ++data;
    --length;
  }
  // A value of zero has no bytes left and is refused; 00 01 00 01 becomes 01 00 01.
  if (length == 0) return false;
  out.assign(data, data + length);
  return true;
}

}  // namespace

bool readRsaPublicKey(const Bytes& der, RsaPublicKey& key) {
  const unsigned char* cursor = der.data();
  std::unique_ptr<ASN1_SEQUENCE_ANY, SequenceFree> sequence(
      d2i_ASN1_SEQUENCE_ANY(nullptr, &cursor, static_cast<long>(der.size())));
  // Empties this thread's whole error queue, so a failed parse leaves nothing for a later OpenSSL
  // call to report.
  ERR_clear_error();
  // The cursor must stand at the very end, so trailing bytes are refused. A SubjectPublicKeyInfo
  // also has two elements, but fails below as its first is no INTEGER.
  if (!sequence || cursor != der.data() + der.size() || sk_ASN1_TYPE_num(sequence.get()) != 2)
    return false;
  RsaPublicKey read;
  if (!readUnsigned(sk_ASN1_TYPE_value(sequence.get(), 0), read.modulus) ||
      !readUnsigned(sk_ASN1_TYPE_value(sequence.get(), 1), read.exponent))
    return false;
  key = std::move(read);
  return true;
}

Bytes rsaPublicKeyDer(const RsaPublicKey& key) {
  Bytes numbers;
  der::appendUnsigned(numbers, key.modulus);
  der::appendUnsigned(numbers, key.exponent);
  Bytes out;
  der::append(out, der::kSequence, numbers);
  return out;
}

Bytes subjectPublicKeyInfoDer(const RsaPublicKey& key) {
  // rsaEncryption, 1.2.840.113549.1.1.1, with NULL parameters.
  static const Bytes kRsaEncryption = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  Bytes algorithm;
  der::append(algorithm, der::kObjectId, kRsaEncryption);
  der::append(algorithm, der::kNull, {});
  Bytes bits{0x00};  // no unused bits
  const Bytes pkcs1 = rsaPublicKeyDer(key);
  bits.insert(bits.end(), pkcs1.begin(), pkcs1.end());
  Bytes content;
  der::append(content, der::kSequence, algorithm);
  der::append(content, der::kBitString, bits);
  Bytes out;
  der::append(out, der::kSequence, content);
  return out;
}

// The caller owns the result and frees it with EVP_PKEY_free; it is null when OpenSSL refuses the
// key.
EVP_PKEY* openSslKey(const RsaPublicKey& key) {
  const Bytes der = rsaPublicKeyDer(key);
  const unsigned char* cursor = der.data();
  EVP_PKEY* pkey = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, static_cast<long>(der.size()));
  if (pkey == nullptr) ERR_clear_error();
  return pkey;
}

}  // namespace zarn::catalogue
