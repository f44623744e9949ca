// The TLS suites the library may offer and the CA certificates it trusts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarn {

// The OpenSSL names of the TLS 1.2 suites the library may offer, in order of
// preference.
const QStringList& allowedCipherNames();

// The allowed suites that this process's OpenSSL offers, in the order of the
// table; asked of OpenSSL once per process.
const QStringList& supportedAllowedCipherNames();

// The TLS 1.3 suites named for the handshake: the AEAD suites of TLS 1.3
// that OpenSSL enables by default, so that no other is offered even where a
// system policy widens the default.
const QStringList& tls13CipherNames();

// The key exchange groups offered, in order of preference, joined by ":":
// X25519, then P-256 and P-384 (what servers commonly take), then P-521 and
// X448 so that a server with none of the first three still finds one. The
// first is also the one whose key share goes out with the hello: X25519 costs
// a fraction of the P-384 that a system policy may put first.
const char* keyExchangeGroups();

// The certificates at `path` as PEM text: `path` names one PEM file, which
// may hold several certificates, or is a wildcard pattern ("*", "?", "[...]")
// over file paths, every matching file below the pattern's fixed directory
// part taken. Blocks that are not certificates, or do not parse, are left
// out. *count receives the number of certificates.
QByteArray loadCaCertificates(const QString& path, int* count);

}  // namespace zarn
