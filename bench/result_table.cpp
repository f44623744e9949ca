#include "result_table.h"

#include <cstdio>

namespace zarn::bench {

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
// sign_binary in hash mode may take this many SHA-256 passes over the data at
// 1 GiB: one pass is unavoidable, the rest is requests and bookkeeping.
constexpr double kHashTimeRatio = 1.10;
constexpr std::uint64_t kTimedSize = 1ull << 30;
constexpr std::uint64_t kHashExtraBytes = 64ull << 20;

std::uint64_t base64Size(std::uint64_t size) { return (size + 2) / 3 * 4; }

// What the case held beyond its baseline and the caller's buffer.
double extraBytes(const CaseResult& r) {
  return static_cast<double>(r.peakBytes) - static_cast<double>(r.baselineBytes) -
         static_cast<double>(r.benchCase.size);
}

std::uint64_t extraLimit(const CaseResult& r) {
  return r.benchCase.mode == Mode::Hash ? kHashExtraBytes : 3 * base64Size(r.benchCase.size);
}

const char* verdict(bool met) { return met ? "PASS" : "MISS"; }

}  // namespace

bool printResults(const QList<CaseResult>& results) {
  std::printf("\n%-8s %9s %11s %13s %8s %13s %10s %11s %10s %12s\n", "mode", "size", "sha256 [s]",
              "sign [s]", "ratio", "baseline MiB", "peak MiB", "peak/buffer", "extra MiB",
              "limit MiB");
  for (const CaseResult& r : results) {
    const QByteArray size = sizeText(r.benchCase.size).toUtf8();
    if (!r.error.isEmpty()) {
      std::printf("%-8s %9s  failed: %s\n", modeName(r.benchCase.mode), size.constData(),
                  r.error.toUtf8().constData());
      continue;
    }
    const double peakOverBaseline =
        static_cast<double>(r.peakBytes) - static_cast<double>(r.baselineBytes);
    std::printf("%-8s %9s %11.3f %13.3f %8.3f %13.1f %10.1f %11.3f %10.1f %12.1f\n",
                modeName(r.benchCase.mode), size.constData(), r.shaSeconds, r.signSeconds,
                r.signSeconds / r.shaSeconds, static_cast<double>(r.baselineBytes) / kMiB,
                static_cast<double>(r.peakBytes) / kMiB,
                peakOverBaseline / static_cast<double>(r.benchCase.size), extraBytes(r) / kMiB,
                static_cast<double>(extraLimit(r)) / kMiB);
  }
  std::printf(
      "\nratio: sign_binary time / one OpenSSL SHA-256 pass over the same buffer (best of the "
      "repetitions)\npeak/buffer: (peak - baseline) / buffer; extra: peak - baseline - buffer\n\n");

  bool allMet = true;
  for (const CaseResult& r : results) {
    const QByteArray size = sizeText(r.benchCase.size).toUtf8();
    const char* mode = modeName(r.benchCase.mode);
    if (!r.error.isEmpty()) {
      std::printf("MISS  %s %s: the case failed\n", mode, size.constData());
      allMet = false;
      continue;
    }
    if (r.benchCase.mode == Mode::Hash && r.benchCase.size == kTimedSize) {
      const double ratio = r.signSeconds / r.shaSeconds;
      const bool met = ratio <= kHashTimeRatio;
      std::printf("%s  %s %s: time %.3f x one SHA-256 pass (target <= %.2f)\n", verdict(met), mode,
                  size.constData(), ratio, kHashTimeRatio);
      allMet = allMet && met;
    }
    const bool met = extraBytes(r) <= static_cast<double>(extraLimit(r));
    if (r.benchCase.mode == Mode::Hash) {
      std::printf("%s  %s %s: peak %.1f MiB above baseline + buffer (target <= 64 MiB)\n",
                  verdict(met), mode, size.constData(), extraBytes(r) / kMiB);
    } else {
      std::printf(
          "%s  %s %s: peak %.1f MiB above baseline + buffer (target <= 3 x Base64 = %.1f MiB)\n",
          verdict(met), mode, size.constData(), extraBytes(r) / kMiB,
          static_cast<double>(extraLimit(r)) / kMiB);
    }
    allMet = allMet && met;
  }
  return allMet;
}

}  // namespace zarn::bench
