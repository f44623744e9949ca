#include "batch_progress.h"

#include <unistd.h>

#include <cstdio>

#include "messages.h"

namespace zarn::cli {

BatchProgress::BatchProgress() : enabled_(isatty(STDERR_FILENO) != 0 && !quiet()) {
  clock_.start();
}

void BatchProgress::show(int done, int total, int failures) {
  if (!enabled_ || done >= total) {
    return;
  }
  const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
  const double rate = seconds > 0 ? done / seconds : 0.0;
  std::fprintf(stderr, "\r\033[Kzarn: %d of %d files, %d failed, %.1f files/s", done, total,
               failures, rate);
  std::fflush(stderr);
  shown_ = true;
}

void BatchProgress::clear() {
  if (shown_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }
}

}  // namespace zarn::cli
