#include "logging/call_error.h"

#include <QByteArray>
#include <cstring>

namespace zarn::log {

namespace {

constexpr std::size_t kPartBytes = 512;
constexpr std::size_t kTextBytes = 1024;
constexpr char kServerSeparator[] = "; server message: ";
constexpr char kWarningSeparator[] = "; warning: ";

// Fixed buffers only: nothing here allocates at thread exit, and
// lastCallError() can hand out a pointer that no later allocation failure
// can take away.
struct CallRecord {
  bool active = false;
  bool haveLine = false;
  bool haveServerMessage = false;
  bool haveWarning = false;
  int notACause = 0;
  FailureKind noted = FailureKind::None;
  FailureKind lastKind = FailureKind::None;
  char line[kPartBytes] = {};
  char serverMessage[kPartBytes] = {};
  char warning[kPartBytes] = {};
  char last[kTextBytes] = {};
};

thread_local CallRecord t_record;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

// One line of at most size - 1 bytes: control characters become spaces, and
// a cut falls between UTF-8 sequences, never inside one.
void copyOneLine(const char* text, std::size_t length, char* out, std::size_t size) {
  std::size_t n = length < size - 1 ? length : size - 1;
  if (n < length) {
    while (n > 0 && isContinuationByte(text[n])) {
      --n;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out[i] = (c < 0x20u || c == 0x7Fu) ? ' ' : text[i];
  }
  while (n > 0 && out[n - 1] == ' ') {
    --n;
  }
  out[n] = '\0';
}

void copyOneLine(const QString& text, char* out, std::size_t size) {
  const QByteArray utf8 = text.toUtf8();
  copyOneLine(utf8.constData(), static_cast<std::size_t>(utf8.size()), out, size);
}

// Appends separator and part to the text in `last`, as far as there is room
// with `reserved` bytes kept free for what follows.
void appendPart(char* last, std::size_t size, const char* separator, const char* part,
                std::size_t reserved = 0) {
  const std::size_t used = std::strlen(last);
  if (used + reserved >= size) {
    return;
  }
  const std::size_t room = size - used - reserved;
  const std::size_t separatorLength = std::strlen(separator);
  if (room > separatorLength + 1) {
    std::memcpy(last + used, separator, separatorLength);
    copyOneLine(part, std::strlen(part), last + used + separatorLength, room - separatorLength);
  }
}

}  // namespace

void beginCallError() {
  CallRecord& record = t_record;
  record.active = true;
  record.haveLine = false;
  record.haveServerMessage = false;
  record.haveWarning = false;
  record.noted = FailureKind::None;
  record.lastKind = FailureKind::None;
  record.line[0] = '\0';
  record.serverMessage[0] = '\0';
  record.warning[0] = '\0';
  record.last[0] = '\0';
}

bool callErrorWanted() {
  const CallRecord& record = t_record;
  return record.active && !record.haveLine && record.notACause == 0;
}

void recordCallErrorLine(Level level, const QString& text) {
  CallRecord& record = t_record;
  if (level == Level::Off || static_cast<int>(level) < static_cast<int>(Level::Error) ||
      !record.active || record.haveLine || record.notACause > 0) {
    return;
  }
  try {
    copyOneLine(text, record.line, sizeof record.line);
    record.haveLine = record.line[0] != '\0';
  } catch (...) {
    record.line[0] = '\0';  // the call's code still tells what happened
  }
}

void noteServerMessage(const QString& message) {
  CallRecord& record = t_record;
  if (!record.active || record.haveServerMessage) {
    return;
  }
  try {
    copyOneLine(message, record.serverMessage, sizeof record.serverMessage);
    record.haveServerMessage = record.serverMessage[0] != '\0';
  } catch (...) {
    record.serverMessage[0] = '\0';
  }
}

void noteCallWarning(const QString& warning) {
  CallRecord& record = t_record;
  if (!record.active || record.haveWarning) {
    return;
  }
  try {
    copyOneLine(warning, record.warning, sizeof record.warning);
    record.haveWarning = record.warning[0] != '\0';
  } catch (...) {
    record.warning[0] = '\0';
  }
}

NotACause::NotACause() { ++t_record.notACause; }

NotACause::~NotACause() { --t_record.notACause; }

void noteFailureKind(FailureKind kind) { t_record.noted = kind; }

FailureKind notedFailureKind() { return t_record.noted; }

void endCallError(bool failed, const char* fallback, FailureKind kind) {
  CallRecord& record = t_record;
  record.last[0] = '\0';
  // A failure always has a kind; a success has none.
  record.lastKind =
      !failed ? FailureKind::None : (kind == FailureKind::None ? FailureKind::Local : kind);
  if (failed) {
    const char* cause = record.haveLine ? record.line : (fallback != nullptr ? fallback : "");
    copyOneLine(cause, std::strlen(cause), record.last, sizeof record.last);
    // The server's words are added unless the line quotes them already.
    // The warning explains the failure: a long server message is cut first.
    const std::size_t warningBytes =
        record.haveWarning ? sizeof kWarningSeparator - 1 + std::strlen(record.warning) : 0;
    if (record.haveServerMessage && std::strstr(record.last, record.serverMessage) == nullptr) {
      appendPart(record.last, sizeof record.last, kServerSeparator, record.serverMessage,
                 warningBytes);
    }
    if (record.haveWarning) {
      appendPart(record.last, sizeof record.last, kWarningSeparator, record.warning);
    }
  }
  record.active = false;
  record.haveLine = false;
  record.haveServerMessage = false;
  record.haveWarning = false;
  record.noted = FailureKind::None;
}

const char* lastCallError() { return t_record.last; }

FailureKind lastCallErrorKind() { return t_record.lastKind; }

}  // namespace zarn::log
