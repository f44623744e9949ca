// The module's own log lines: configuration faults, refused inputs and the
// cause of every failed signature (with the library's zarn_last_error()).
// They go to the file named by ZARN_PKCS11_LOG, appended, or to standard
// error. Info lines are written only to that file. Never given a secret.
#pragma once

#include <string>

namespace zarn::catalogue {

enum class LogLevel { Info, Warning, Error };

void logLine(LogLevel level, const std::string& text);

inline void logError(const std::string& text) { logLine(LogLevel::Error, text); }
inline void logWarning(const std::string& text) { logLine(LogLevel::Warning, text); }
inline void logInfo(const std::string& text) { logLine(LogLevel::Info, text); }

// Text in double quotes, control characters replaced, for names and values
// in log lines.
std::string quoted(const std::string& text);

// The text of the calling thread's last error line since the last call of
// this function ("" when none), for hosts that also report the cause
// their own way (the OpenSSL provider's error queue).
std::string takeLastError();

// The log's lock, for the fork handlers (module_state.cpp).
void lockLogForFork();
void unlockLogAfterFork();

}  // namespace zarn::catalogue
