/*
 * Decides which log lines are kept and hands each finished one to its takers. A Line gathers its
 * pieces through QDebug and, when destroyed, passes the text to write(), which serves the call's
 * error record, stderr, the sinks and the capture hook in that order. The level tested is that of
 * the call on this thread, or a process-wide atomic outside any call.
 */
#include "logging/log.h"

#include <atomic>
#include <mutex>

#include "logging/call_error.h"
#include "logging/fork_safe_mutex.h"
#include "logging/log_mirror.h"
#include "logging/log_sink.h"

namespace zarn::log {

namespace {

constexpr const char* kLevelNames[kLevelCount] = {"TRACE", "DEBUG", "INFO", "WARN",
                                                  "ERROR", "FATAL", "OFF"};

// The level outside any call (tests that log without a call, for one);
// inside a call the call's own level counts.
std::atomic<int> g_level{static_cast<int>(Level::Info)};

// Held while the hook runs, which may take locks of its own.
ForkSafeMutex g_hookMutex{ForkSafeMutex::Rank::Outer};
CaptureHook g_hook;

}  // namespace

const char* levelName(Level level) {
  const int index = static_cast<int>(level);
  if (index < 0 || index >= kLevelCount) {
    return "";
  }
  return kLevelNames[index];
}

Level currentLevel() {
  if (const CallLog* call = currentCall()) {
    return call->level;
  }
  return static_cast<Level>(g_level.load(std::memory_order_relaxed));
}

void setLevelQuietly(Level level) {
  if (CallLog* call = currentCall()) {
    call->level = level;
    return;
  }
  g_level.store(static_cast<int>(level), std::memory_order_relaxed);
}

// The line is written before the change, so the old level filters it: going from WARN to TRACE
// leaves no line, going from INFO to OFF does.
void setLevel(Level level) {
  const int index = static_cast<int>(level);
  if (index >= 0 && index < kLevelCount) {
    ZLOG_INFO() << "Setting log level to" << levelName(level);
  } else {
    ZLOG_INFO() << "Setting log level to" << index;
  }
  setLevelQuietly(level);
}

int levelIndexForName(const QString& name) {
  for (int i = 0; i < kLevelCount; ++i) {
    if (name == QLatin1String(kLevelNames[i])) {
      return i;
    }
  }
  ZLOG_ERROR() << "Invalid log level:" << name << ". Ignoring and using the default.";
  return -1;
}

bool setLevelByName(const QString& name) {
  const int index = levelIndexForName(name);
  if (index < 0) {
    return false;
  }
  setLevel(static_cast<Level>(index));
  return true;
}

bool wantedAsCallError(Level level) {
  return (level == Level::Error || level == Level::Fatal) && callErrorWanted();
}

// Off is ruled out on both sides because its number is the highest: as a line's level, 6 >= 2
// would pass a mirror at INFO.
bool mirrored(Level level) {
  const CallLog* call = currentCall();
  return call != nullptr && call->mirrorLevel != Level::Off && level != Level::Off &&
         static_cast<int>(level) >= static_cast<int>(call->mirrorLevel);
}

void write(Level level, const QString& text) {
  // Comes before the level test, so a call at OFF still gets its error cause.
  recordCallErrorLine(level, text);
  if (mirrored(level)) {
    writeToStderr(level, text);
  }
  if (!levelAllows(level)) {
    return;
  }
  writeToSinks(level, text);
  // The mutex is not recursive: a hook that calls setCaptureHook() or writes an allowed line would
  // block on itself.
  std::lock_guard<ForkSafeMutex> lock(g_hookMutex);
  if (g_hook) {
    g_hook(level, text);
  }
}

void setCaptureHook(CaptureHook hook) {
  std::lock_guard<ForkSafeMutex> lock(g_hookMutex);
  g_hook = std::move(hook);
}

Line::Line(Level level) : level_(level) { debug_.emplace(&text_); }

Line::~Line() {
  // QDebug flushes into text_ only when it is destroyed, so finish it first.
  debug_.reset();
  // QDebug puts a space after each piece; only the last one goes.
  if (text_.endsWith(QLatin1Char(' '))) {
    text_.chop(1);
  }
  write(level_, text_);
}

}  // namespace zarn::log
