// A second destination for a call's log lines: the process's standard error,
// for a person watching a command run (`zarn --verbose`) or a pipeline log.
//
// ZARN_LOG_STDERR names the lowest level mirrored, spelled as ZARN_LOG_LEVEL
// is ("DEBUG", "INFO", ...); unset, empty or "OFF" mirrors nothing. The
// mirror has its own level: the file keeps the call's, so asking for DEBUG
// on stderr does not fill the log folder with it, nor the other way round.
#pragma once

#include <QString>

#include "logging/log.h"

namespace zarn::log {

// The level ZARN_LOG_STDERR names, or Off. A value that names no level
// gives Off and sets *invalid (the caller logs it). A setuid or setgid host
// ignores the variable: its caller must not make it print its log.
Level mirrorLevelFromEnvironment(bool* invalid);

// "zarnlib: LEVEL text" on standard error in one write(), so that lines of
// calls on several threads do not cut into each other. A closed stderr
// never raises SIGPIPE in the host; a line that cannot be written is lost.
void writeToStderr(Level level, const QString& text);

}  // namespace zarn::log
