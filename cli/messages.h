// What the command tells a person on stderr, and how text from elsewhere is
// made safe to show there.
#pragma once

#include <QString>

namespace zarn::cli {

// The text with every control character written out as \xNN (C0, DEL and
// C1) or \uNNNN (bidirectional overrides and isolates), so that a server
// string, a file name or a user name cannot move the cursor, retitle or clear
// the terminal, or reorder what is shown after it.
QString printable(const QString& text);

// --quiet: from then on note() prints nothing; errors still do.
void setQuiet(bool quiet);
bool quiet();

// "zarn: <message>" on stderr, made printable.
void reportError(const QString& message);

// A line about progress or success ("account alice added"), on stderr so that
// stdout stays the document a script reads; silent under --quiet.
void note(const QString& message);

}  // namespace zarn::cli
