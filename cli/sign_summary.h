// The --summary reading of a sign request for people: what was signed, the
// request, the signature scheme and the key.
#pragma once

#include <QString>

#include "sign_result.h"

namespace zarn::cli {

// "signed: operation G, status resolved, signature 256 bytes", then the
// request id, the scheme ("RSASSA-PSS (RSA_PKCS_PSS), SHA256") and the key
// ("RSA-2048", with the SHA-256 of its DER public key). requestedMechanism and
// requestedHash stand in where the document does not say; every text from
// the server is made printable.
QString signedSummary(const QString& subject, const SignResult& result,
                      const QString& requestedMechanism, const QString& requestedHash);

// "pending: operation G, request ID, status pending".
QString pendingSummary(const QString& subject, const SignResult& result);

// The standard name of the scheme a mechanism selects, with the mechanism.
QString schemeName(const QString& mechanism);

}  // namespace zarn::cli
