// The text of QJsonDocument::toJson, written by a writer of our own: Qt's
// goes through every character of every string on its way to UTF-8, which is
// most of what a sign call spends on its JSON (the request body and the
// result handed to the caller carry a few kilobytes of Base64 text).
//
// Strings of printable ASCII without '"' or '\\' (Base64, identifiers, URLs:
// nearly all there is) are copied as they stand. Every other string, every
// number and every value Qt has no text for is written by Qt's own writer,
// one value at a time, so the whole text is byte for byte what Qt writes.
#pragma once

#include <QByteArray>
#include <QJsonDocument>

namespace zarn {

// What document.toJson(format) returns.
QByteArray writeJson(const QJsonDocument& document, QJsonDocument::JsonFormat format);

}  // namespace zarn
