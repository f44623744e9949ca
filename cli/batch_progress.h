// The one line a batch shows on a terminal while it runs: files done of
// all, failures so far and the rate, rewritten in place as files finish and
// cleared at the end. Never on a non-terminal, where a pipeline's log would
// fill with it, and never under --quiet.
#pragma once

#include <QElapsedTimer>

namespace zarn::cli {

class BatchProgress {
 public:
  BatchProgress();
  ~BatchProgress() { clear(); }
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  void show(int done, int total, int failures);
  // Removes the line, so that other output starts on a clean line.
  void clear();

 private:
  bool enabled_;
  bool shown_ = false;
  QElapsedTimer clock_;
};

}  // namespace zarn::cli
