// Masking of token values in texts that servers send, so that the texts can
// be logged.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

namespace zarn {

inline constexpr const char kTokenMask[] = "********";

// Whether a member name (as decoded) names a token: "access_token",
// "refresh_token" or "id_token", in any letter case.
bool isTokenMemberName(const QString& name);

// The document with the value of every token member replaced by kTokenMask,
// whatever that value is (an object or array is replaced whole), at any
// depth. A string value that mentions a token name is masked as a text of
// its own (maskTokens), since it may quote a reply.
QJsonDocument maskTokenMembers(const QJsonDocument& document);

// The text with every token value replaced by "********".
//
// Text that parses as JSON is masked on its parsed document: every member
// whose decoded name is a token name ("\u0061ccess_token" is one) loses its
// value, whatever that is. The text keeps its own layout when masking it in
// place gives exactly the masked document; otherwise the masked document is
// written compactly instead.
//
// Text that is not JSON (a cut reply, a server's error page) is scanned: a
// quoted name that decodes to a token name and is followed by ":" loses the
// value after it (a string, a bracketed value, or a bare word); a value that
// does not end runs to the end of the text. "name=value" pairs of a form
// reply are masked up to the next "&" or blank.
QString maskTokens(const QString& text);
QString maskTokens(const QByteArray& utf8);

}  // namespace zarn
