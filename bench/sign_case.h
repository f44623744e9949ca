// One measured case, run in a child process of its own: signs one buffer
// through ZARN::sign_binary and hashes it with OpenSSL alone.
#pragma once

#include <QString>
#include <cstdint>

#include "bench_options.h"

namespace zarn::bench {

struct CaseResult {
  CaseSpec benchCase;
  double shaSeconds = 0;            // best of the repetitions
  double signSeconds = 0;           // best of the repetitions
  double base64Seconds = 0;         // payload mode: one Base64 pass over the buffer
  double uploadSeconds = 0;         // payload mode: curl uploading the body (parent)
  std::uint64_t baselineBytes = 0;  // resident before the buffer existed
  std::uint64_t peakBytes = 0;      // the case's high-water mark
  int status = -1;                  // of the last sign_binary
  int code = 0;
  QString error;  // empty when every call succeeded
};

// The line a child prints and the parent reads back.
QString resultLine(const CaseResult& result);
bool parseResultLine(const QString& line, CaseResult* result);

// Runs the case in this process against the client configuration and prints
// its result line on stdout. In payload mode it also times one Base64 pass
// and writes the body that curl is to upload to bodyFile (after the peak
// memory of the signing is taken). Returns the process's exit code.
int runCase(const CaseSpec& benchCase, const QString& config, int repetitions,
            const QString& bodyFile);

}  // namespace zarn::bench
