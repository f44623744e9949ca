// RSA public keys decoded from their PKCS#1 DER, kept for the process by
// those bytes. The server sends the same key with every signature of an
// operation, and decoding it anew made each call pay for the decoding, the
// hand-over to OpenSSL's provider and the key's Montgomery set-up again
// (together a third of the signature check). The key is still the one the
// call's reply carries: only identical bytes find a kept key, and a public
// key holds nothing secret.
#pragma once

#include <openssl/evp.h>

#include <QByteArray>

namespace zarn {

// A reference of the caller's own (EVP_PKEY_free it) to the key `der`
// decodes to; null when it does not decode. Any thread.
EVP_PKEY* decodeRsaPublicKey(const QByteArray& der);

}  // namespace zarn
