// Short human readings of the JSON documents the library hands out.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn::cli {

// One line per top-level member: scalars as they are, arrays by their length,
// objects by their scalar members. The documents differ between servers and
// versions, so nothing here assumes a member is present. Server text is made
// printable: a summary is read on a terminal.
QString summarizeDocument(const QByteArray& document);

// "NAME (default, password persisted)" per account, or "no accounts".
QString summarizeAccounts(const QByteArray& listing);

}  // namespace zarn::cli
