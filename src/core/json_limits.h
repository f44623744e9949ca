// Limits on the JSON that comes from servers and the JSON handed to callers:
// a reply's nesting depth, and how much an output may grow over the reply it
// was made from.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QtGlobal>

namespace zarn {

// Replies nested deeper are refused. No reply of the service comes near it,
// and it bounds both the parser's work and the indentation of outputs.
inline constexpr int kMaxReplyDepth = 64;

// An output is written indented while that stays within this multiple of the
// reply's size (plus kOutputSlack); otherwise compact. Indentation grows
// with depth: at 64 levels each empty array becomes a line of 256 blanks,
// some 170 times its size in the reply.
inline constexpr qint64 kMaxOutputGrowth = 8;
inline constexpr qint64 kOutputSlack = 64 * 1024;

// The deepest nesting of arrays and objects in a JSON text (0 for a scalar
// or an empty text), counted without parsing: brackets inside strings do
// not count. The text ends at its first NUL byte, as a reply's text does.
// Stops counting once it passes `limit`, and returns limit + 1.
int jsonNestingDepth(const QByteArray& text, int limit = kMaxReplyDepth);

// The size of document.toJson(QJsonDocument::Indented), computed without
// writing it.
qint64 indentedJsonSize(const QJsonDocument& document);

// The document as the text of an output: indented (Qt's form), or compact
// when the indented text would be larger than
// kMaxOutputGrowth * sourceSize + kOutputSlack. `sourceSize` is the size of
// the reply the document came from.
QByteArray outputJson(const QJsonDocument& document, qint64 sourceSize);

}  // namespace zarn
