// Reading the process environment without Qt's lock.
//
// qgetenv() and qEnvironmentVariable() take a process-wide mutex of Qt's. A
// host that forks while one of its threads is inside a call would leave that
// mutex held in the child for good, and the child's first call would wait
// on it without end. glibc's getenv() takes no lock, so these are fork-safe;
// like Qt's, they are not safe against a host thread changing the
// environment at the same moment.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn {

// The variable's bytes; a null QByteArray when it is not set.
QByteArray environmentBytes(const char* name);

// The variable decoded as Qt decodes it (the local 8-bit encoding); an empty
// QString when it is not set.
QString environmentText(const char* name);

// True when the variable is not set or set to the empty string.
bool environmentIsEmpty(const char* name);

}  // namespace zarn
