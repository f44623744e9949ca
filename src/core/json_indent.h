// The indented text that Qt's JSON writer makes of a JSON text, written
// straight from the text in one pass, without building a document: a reply
// of tens of megabytes is otherwise parsed into Qt's document and written
// out again, at several times the cost of receiving it.
//
// Only texts whose rewriting is certain are taken: an object or array at the
// top; strings of printable ASCII with the escapes \" \\ \/ \b \f \n \r \t
// (no \u, no other bytes); integers of at most 15 digits (not "-0"); true,
// false, null; object keys without escapes, each once per object. For
// anything else the result is false and the caller takes Qt's way, which
// gives the same text wherever both apply.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zarn {

// True with *out set to QJsonDocument::fromJson(text).toJson(Indented) when
// the text is of the kind above and that output is at most maxSize bytes;
// false otherwise (*out is then unspecified). The text ends at its first
// NUL byte, as a reply's text does.
bool indentLikeQt(const QByteArray& text, qint64 maxSize, QByteArray* out);

}  // namespace zarn
