// Base64 members of the signing server's replies (signature, modulus,
// exponent), decoded strictly. Qt's lenient decoder skips the characters it
// does not know, so a modulus written in the URL-safe alphabet lost bytes and
// became another, valid-looking key; here such text yields nothing instead.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace zarn {

// The bytes of the string member `name` in the standard Base64 alphabet
// (padding optional); nullopt when the member is not a string or the text is
// not Base64, whitespace included.
std::optional<QByteArray> base64Member(const QJsonObject& object, const char* name);

}  // namespace zarn
