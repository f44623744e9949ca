// The library's process-wide log: leveled lines built from pieces.
//
// A line is written through one of the ZLOG_* macros:
//   ZLOG_ERROR() << "Configuration value for" << keyName << "is missing!";
// Pieces are joined by one space. Literal text (const char*) is written as it
// stands; QString and QByteArray values are quoted and escaped as Qt's debug
// stream writes them; numbers in decimal; a QVariant with its type and value.
// The level is tested before anything is formatted.
//
// Lines go to the file of the call running on this thread (its LogHandler's)
// and to an optional capture hook that tests install. Without either, they
// are dropped after the level test. The level, too, is the call's: calls on
// other threads have their own. A call may also mirror its lines to stderr
// at a level of its own (log_mirror.h).
#pragma once

#include <QDebug>
#include <QString>
#include <functional>
#include <optional>

namespace zarn::log {

// Index = level number; also the order of the level names.
enum class Level : int { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4, Fatal = 5, Off = 6 };

constexpr int kLevelCount = 7;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF".
const char* levelName(Level level);

// The level of the call on this thread; outside a call, the process's.
Level currentLevel();
// Sets the level without writing a line.
void setLevelQuietly(Level level);
// At INFO "Setting log level to" and the name, then sets the level.
void setLevel(Level level);
// Case-sensitive name look-up and set; false for an unknown name (with its
// error line), the level then unchanged. The caller turns false into its own
// code: the log sits below the codes' table, which itself writes log lines.
bool setLevelByName(const QString& name);
// Name to index only: the index, or -1 (with the error line) when unknown.
int levelIndexForName(const QString& name);

// The level test alone: whether a line of `level` reaches the sinks.
inline bool levelAllows(Level level) {
  return level != Level::Off && static_cast<int>(level) >= static_cast<int>(currentLevel());
}

// True for an error line that the current call on this thread still wants
// as its cause (call_error.h), even when the level keeps it from the sinks.
bool wantedAsCallError(Level level);

// Whether the current call mirrors a line of `level` to stderr.
bool mirrored(Level level);

// Whether a line of `level` is built at all.
inline bool enabled(Level level) {
  return levelAllows(level) || wantedAsCallError(level) || mirrored(level);
}

// Offers one finished line to the call's error record, then, when the level
// allows it, writes it to the sinks and the capture hook, and to stderr when
// the call mirrors it.
void write(Level level, const QString& text);

// Writes the lines the call on this thread has held back (log_sink.h) to
// its file now; the transport calls it once a request keeps the call
// waiting, so that whoever reads the log meanwhile sees everything up to the
// request.
void flush();

// Tests observe every written line through this hook; pass an empty function
// to remove it.
using CaptureHook = std::function<void(Level, const QString&)>;
void setCaptureHook(CaptureHook hook);

// One line under construction. Destroying it writes the line.
class Line {
 public:
  explicit Line(Level level);
  ~Line();
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  QDebug& stream() { return *debug_; }

 private:
  Level level_;
  QString text_;
  std::optional<QDebug> debug_;
};

}  // namespace zarn::log

#define ZLOG(lvl)                   \
  if (!::zarn::log::enabled(lvl)) { \
  } else                            \
    ::zarn::log::Line(lvl).stream()

#define ZLOG_TRACE() ZLOG(::zarn::log::Level::Trace)
#define ZLOG_DEBUG() ZLOG(::zarn::log::Level::Debug)
#define ZLOG_INFO() ZLOG(::zarn::log::Level::Info)
#define ZLOG_WARN() ZLOG(::zarn::log::Level::Warn)
#define ZLOG_ERROR() ZLOG(::zarn::log::Level::Error)
#define ZLOG_FATAL() ZLOG(::zarn::log::Level::Fatal)
