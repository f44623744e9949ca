/*
 * Stores the level and text of each line the logger passes to a hook, and answers tests' questions
 * from that list. The hook, the queries and the clearing take the same mutex, so a line logged on
 * another thread cannot change the list while it is read.
 */
#include "log_capture.h"

namespace zarn::test {

LogCapture::LogCapture(log::Level level) : previousLevel_(log::currentLevel()) {
  log::setLevelQuietly(level);
  log::setCaptureHook([this](log::Level lineLevel, const QString& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.emplace_back(lineLevel, text);
  });
}

LogCapture::~LogCapture() {
  // The hook holds a pointer to this object, so it is removed before the members it writes to are
  // destroyed.
  log::setCaptureHook({});
  log::setLevelQuietly(previousLevel_);
}

QStringList LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  QStringList out;
  for (const auto& [level, text] : entries_) {
    // Level Debug with the text "Inputs OK" becomes "DEBUG Inputs OK".
    out << QString::fromLatin1(log::levelName(level)) + QLatin1Char(' ') + text;
  }
  return out;
}

QStringList LogCapture::lines(log::Level level) const {
  std::lock_guard<std::mutex> lock(mutex_);
  QStringList out;
  for (const auto& [lineLevel, text] : entries_) {
    if (lineLevel == level) {
      out << text;
    }
  }
  return out;
}

bool LogCapture::contains(const QString& exactLine) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : entries_) {
    // Only the text is compared, so the expected line must be given without its level name.
    if (entry.second == exactLine) {
      return true;
    }
  }
  return false;
}

bool LogCapture::anyContains(const QString& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry.second.contains(fragment)) {
      return true;
    }
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace zarn::test
