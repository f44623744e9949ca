#include "result_table.h"

#include <cstdio>

namespace zarn::bench {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// At 1 GiB, hash mode may take this many SHA-256 passes over the data: one
// pass is unavoidable, the rest is requests and bookkeeping.
constexpr double kHashTimeRatio = 1.03;
// At 1 GiB, payload mode against one Base64 pass plus one curl upload of the
// same body to a sink that answers at once.
constexpr double kPayloadTimeRatio = 1.30;
constexpr std::uint64_t kTimedSize = 1ull << 30;
// The body is Base64-encoded while it is sent, so neither mode holds more
// than the caller's buffer and this.
constexpr std::uint64_t kExtraBytes = 64ull << 20;

// What the case held beyond its baseline and the caller's buffer.
double extraBytes(const CaseResult& r) {
  return static_cast<double>(r.peakBytes) - static_cast<double>(r.baselineBytes) -
         static_cast<double>(r.benchCase.size);
}

double reference(const CaseResult& r) {
  return r.benchCase.mode == Mode::Hash ? r.shaSeconds : r.base64Seconds + r.uploadSeconds;
}

const char* verdict(bool met) { return met ? "PASS" : "MISS"; }

}  // namespace

bool printResults(const QList<CaseResult>& results) {
  std::printf("\n%-8s %9s %13s %13s %8s %13s %10s %10s %12s\n", "mode", "size", "reference [s]",
              "sign [s]", "ratio", "baseline MiB", "peak MiB", "extra MiB", "limit MiB");
  for (const CaseResult& r : results) {
    const QByteArray size = sizeText(r.benchCase.size).toUtf8();
    if (!r.error.isEmpty()) {
      std::printf("%-8s %9s  failed: %s\n", modeName(r.benchCase.mode), size.constData(),
                  r.error.toUtf8().constData());
      continue;
    }
    std::printf("%-8s %9s %13.3f %13.3f %8.3f %13.1f %10.1f %10.1f %12.1f\n",
                modeName(r.benchCase.mode), size.constData(), reference(r), r.signSeconds,
                r.signSeconds / reference(r), static_cast<double>(r.baselineBytes) / kMiB,
                static_cast<double>(r.peakBytes) / kMiB, extraBytes(r) / kMiB,
                static_cast<double>(kExtraBytes) / kMiB);
    if (r.benchCase.mode == Mode::Payload) {
      std::printf("%-8s %9s   reference = Base64 pass %.3f s + curl upload %.3f s\n", "", "",
                  r.base64Seconds, r.uploadSeconds);
    }
  }
  std::printf(
      "\nreference: hash mode one OpenSSL SHA-256 pass over the buffer; payload mode one Base64 "
      "pass plus\none curl upload of the same body to the sink (best of the repetitions each)\n"
      "extra: peak - baseline - buffer (the body is streamed, never held whole)\n\n");

  bool allMet = true;
  for (const CaseResult& r : results) {
    const QByteArray size = sizeText(r.benchCase.size).toUtf8();
    const char* mode = modeName(r.benchCase.mode);
    if (!r.error.isEmpty()) {
      std::printf("MISS  %s %s: the case failed\n", mode, size.constData());
      allMet = false;
      continue;
    }
    if (r.benchCase.size == kTimedSize) {
      const double ratio = r.signSeconds / reference(r);
      const double target = r.benchCase.mode == Mode::Hash ? kHashTimeRatio : kPayloadTimeRatio;
      const bool met = ratio <= target;
      std::printf("%s  %s %s: time %.3f x the reference (target <= %.2f)\n", verdict(met), mode,
                  size.constData(), ratio, target);
      allMet = allMet && met;
    }
    const bool met = extraBytes(r) <= static_cast<double>(kExtraBytes);
    std::printf("%s  %s %s: peak %.1f MiB above baseline + buffer (target <= 64 MiB)\n",
                verdict(met), mode, size.constData(), extraBytes(r) / kMiB);
    allMet = allMet && met;
  }
  return allMet;
}

}  // namespace zarn::bench
