// The library's own encoding of the parts of a request URL that carry
// values: a path segment, and the items of a query.
//
// Both keep only the unreserved characters of RFC 3986 (letters, digits,
// "-", ".", "_", "~") and write every other UTF-8 byte as "%XX", "%" and "+"
// included: a value reaches the server as it was given, whatever escapes or
// delimiters it holds. (QUrlQuery would take "%26" in a value for an escape
// and leave "+", which servers read as a blank.)
#pragma once

#include <QPair>
#include <QString>
#include <QVector>

namespace zarn {

// Name and value of each query item, in the order they are sent.
using QueryItems = QVector<QPair<QString, QString>>;

// "name=value&name=value", every name and value encoded as above; "" for no
// items.
QString encodeQuery(const QueryItems& items);

// One path segment, encoded as above: "/", "?", "#" and "%" stay inside it.
QString encodePathSegment(const QString& segment);

// Whether a value can stand as a path segment of its own. "." and ".." are
// removed by URL resolution however they are encoded (QUrl decodes "%2E"),
// so the request would go to the parent endpoint; an empty segment names
// the collection instead of one of its items.
bool isUsablePathSegment(const QString& segment);

}  // namespace zarn
