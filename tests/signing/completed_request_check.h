// What every completed signature must satisfy, checked with OpenSSL alone:
// the result is Qt's indented JSON, the DER key in it is the key the server
// sent, and the signature verifies against it over the caller's data.
#pragma once

#include <QByteArray>

#include "rsa_check.h"
#include "sign_call.h"

namespace zarn::test {

void expectServedKeyAndValidSignature(const SignOutcome& outcome, RsaPadding padding,
                                      const char* digestName, const QByteArray& data);

// Firmware-like bytes with NUL bytes inside, so that a length taken from the
// text rather than from the length word would show.
QByteArray releaseImage();

}  // namespace zarn::test
