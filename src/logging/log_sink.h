// The destinations of the process-wide log, kept apart from the line-building
// front end in log.h so that only the logging module sees spdlog.
#pragma once

#include <QString>
#include <cstddef>

#include "logging/log.h"

namespace zarn::log {

void writeToSinks(Level level, const QString& text);

// The destination list of the process-wide logger.
bool hasFileDestination();
// Opens (appending) a rotating file destination; false when it cannot be opened.
bool addFileDestination(const QString& path, std::size_t maxBytes, std::size_t maxOldFiles);
// Flushes and drops every destination.
void destroyLogger();

}  // namespace zarn::log
