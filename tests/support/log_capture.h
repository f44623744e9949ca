// Collects the log lines written while it lives, at every level, so that
// tests can assert exact messages (and that no secret was written).
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>
#include <utility>
#include <vector>

#include "logging/log.h"
#include "qt_printers.h"

namespace zarn::test {

class LogCapture {
 public:
  explicit LogCapture(log::Level level = log::Level::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every captured line, in order, as "LEVEL text".
  QStringList lines() const;
  // The text of the lines of one level.
  QStringList lines(log::Level level) const;
  bool contains(const QString& exactLine) const;
  bool anyContains(const QString& fragment) const;
  void clear();

 private:
  log::Level previousLevel_;
  mutable std::mutex mutex_;
  std::vector<std::pair<log::Level, QString>> entries_;
};

}  // namespace zarn::test
