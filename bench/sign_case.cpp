/*
 * Measures the signing of one in-memory buffer and reports the figures as one line of text.
 * runCase logs in, reads the resident memory as baseline, fills the buffer, then times a plain
 * SHA-256 pass and a signature in each repetition and keeps the fastest of each. Payload mode adds
 * a Base64 reference and leaves its body in a file. resultLine and parseResultLine are two ends of
 * one format, so their field order must change together. The memory figures are read between the
 * steps of runCase, so those steps cannot be reordered freely.
 */
#include "sign_case.h"

#include <openssl/evp.h>

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "memory_usage.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::bench {

namespace {

constexpr const char* kUser = "builder";
constexpr const char* kPassword = "builder-pass";
constexpr const char* kHashOperation = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01";
constexpr const char* kPayloadOperation = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e04";
constexpr const char* kResultTag = "zarn-bench-result";
// The sign_binary status that payload mode takes as success; hash mode expects 0.
constexpr int kStatusPending = 2;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A pattern that no compressor or page deduplication can shortcut, written
// word by word so that every page is touched before any timing starts.
void fill(unsigned char* buffer, std::uint64_t size) {
  // The xorshift state must start nonzero, because shifts and XORs of zero stay zero.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t offset = 0;
  for (; offset + 8 <= size; offset += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(buffer + offset, &state, 8);
  }
  // Bytes left after the last whole word: for size 20 the words cover 0 to 15 and this loop writes
  // 16 to 19, the first as 16 * 131 = 2096, cut to 48.
  for (; offset < size; ++offset) buffer[offset] = static_cast<unsigned char>(offset * 131u);
}

bool prepareAccount(const QString& config, QString* error) {
  int code = 0;
  // An account left over from an earlier case is fine: the store is private
  // to this run, and adding twice only reports that the name exists.
  ZARNAUTH::add_account(kUser, &code);
  if (ZARNAUTH::set_default_account(kUser, &code) != 0) {
    *error = QStringLiteral("set_default_account failed, code 0x%1").arg(code, 0, 16);
    return false;
  }
  const QByteArray path = config.toLocal8Bit();
  if (ZARNAUTH::authenticate(kUser, kPassword, path.constData(), &code) != 0) {
    *error = QStringLiteral("authenticate failed, code 0x%1").arg(code, 0, 16);
    return false;
  }
  return true;
}

bool sha256Pass(const unsigned char* buffer, std::uint64_t size, double* seconds) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  const Clock::time_point start = Clock::now();
  const int ok =
      EVP_Digest(buffer, static_cast<size_t>(size), digest, &digestLength, EVP_sha256(), nullptr);
  *seconds = secondsSince(start);
  return ok == 1;
}

bool signPass(const CaseSpec& benchCase, const QByteArray& config, const unsigned char* buffer,
              CaseResult* result, double* seconds) {
  const unsigned int length = static_cast<unsigned int>(benchCase.size);
  const unsigned int fileSize = length;
  const char* guid = benchCase.mode == Mode::Hash ? kHashOperation : kPayloadOperation;
  char* output = nullptr;
  int code = 0;
  const Clock::time_point start = Clock::now();
  const int status = ZARN::sign_binary(config.constData(), guid, "", "", buffer, &length, &output,
                                       "bench.bin", &fileSize, &code);
  *seconds = secondsSince(start);
  // Payload mode goes to the sink, which takes the request and leaves it
  // pending; hash mode is signed at once.
  const bool signedNow =
      benchCase.mode == Mode::Payload
          ? status == kStatusPending && code == ZARN_CODE_SIGNED_ASYNCHRONOUSLY && output != nullptr
          : status == 0 && code == ZARN_CODE_SIGNED_SYNCHRONOUSLY && output != nullptr &&
                std::strstr(output, "\"signature\"") != nullptr;
  // Freed on failure too; delete[] accepts the null that output starts with.
  delete[] output;
  // Stored before the outcome is judged, so that the result line of a failed case still carries
  // both values.
  result->status = status;
  result->code = code;
  if (!signedNow) {
    result->error = QStringLiteral("sign_binary gave status %1, code 0x%2")
                        .arg(status)
                        .arg(static_cast<unsigned int>(code), 0, 16);
  }
  return signedNow;
}

// The reference of payload mode, part one: one Base64 pass over the buffer
// into a body of the sign request's shape, then written to bodyFile for the
// curl upload (part two, timed by the parent).
bool base64Reference(const unsigned char* buffer, std::uint64_t size, const QString& bodyFile,
                     double* seconds, QString* error) {
  static const char kPrefix[] = "{\"input\":{\"mechanism_type\":null,\"payload\":\"";
  static const char kSuffix[] = "\"}}";
  // Each started group of 3 bytes becomes 4 characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  const std::uint64_t encoded = (size + 2) / 3 * 4;
  // The two subtractions drop the terminating NUL of each literal.
  const std::uint64_t total = sizeof kPrefix - 1 + encoded + sizeof kSuffix - 1;
  std::unique_ptr<unsigned char[]> body(new (std::nothrow) unsigned char[total + 1]);
  if (!body) {
    *error = QStringLiteral("cannot allocate the reference body");
    return false;
  }
  std::memcpy(body.get(), kPrefix, sizeof kPrefix - 1);
  const Clock::time_point start = Clock::now();
  // In steps whose input is a multiple of 3, as any encoder of this size must.
  constexpr std::uint64_t kStep = 3ull << 20;
  unsigned char* out = body.get() + sizeof kPrefix - 1;
  for (std::uint64_t offset = 0; offset < size; offset += kStep) {
    // A full step is 3145728 bytes and gives 4194304 characters without padding. Only the last
    // step can be shorter, so "=" can appear only at the end of the text. The limit also keeps the
    // length within the int that EVP_EncodeBlock takes.
    const std::uint64_t step = std::min(kStep, size - offset);
    // EVP_EncodeBlock also writes a NUL that its return value leaves out. The next step overwrites
    // it, and the suffix overwrites the last one.
    out += EVP_EncodeBlock(out, buffer + offset, static_cast<int>(step));
  }
  *seconds = secondsSince(start);
  std::memcpy(out, kSuffix, sizeof kSuffix - 1);
  std::FILE* file = std::fopen(QFile::encodeName(bodyFile).constData(), "wb");
  const bool written = file != nullptr && std::fwrite(body.get(), 1, total, file) == total;
  // Buffered data may reach the disk only on closing, so a failed fclose counts as a failed write
  // even when fwrite took everything.
  if (file != nullptr && std::fclose(file) != 0) {
    *error = QStringLiteral("cannot write ") + bodyFile;
    return false;
  }
  if (!written) *error = QStringLiteral("cannot write ") + bodyFile;
  return written;
}

}  // namespace

// Joins the fields with single spaces. The error comes last because it is free text that may
// itself contain spaces. uploadSeconds is not part of the line.
QString resultLine(const CaseResult& result) {
  return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
             .arg(QLatin1String(kResultTag), QLatin1String(modeName(result.benchCase.mode)))
             .arg(result.benchCase.size)
             .arg(result.shaSeconds, 0, 'f', 6)
             .arg(result.signSeconds, 0, 'f', 6)
             .arg(result.baselineBytes)
             .arg(result.peakBytes)
             .arg(result.status)
             .arg(result.code) +
         QStringLiteral(" %1").arg(result.base64Seconds, 0, 'f', 6) +
         (result.error.isEmpty() ? QString() : QStringLiteral(" ") + result.error);
}

// Returns false and leaves the result untouched if the tag is wrong or there are fewer than nine
// fields. A mode other than "hash" is read as payload, and a number that does not parse becomes 0.
bool parseResultLine(const QString& line, CaseResult* result) {
  const QStringList parts = line.trimmed().split(QLatin1Char(' '));
  if (parts.size() < 9 || parts.at(0) != QLatin1String(kResultTag)) return false;
  result->benchCase.mode = parts.at(1) == QLatin1String("hash") ? Mode::Hash : Mode::Payload;
  result->benchCase.size = parts.at(2).toULongLong();
  result->shaSeconds = parts.at(3).toDouble();
  result->signSeconds = parts.at(4).toDouble();
  result->baselineBytes = parts.at(5).toULongLong();
  result->peakBytes = parts.at(6).toULongLong();
  result->status = parts.at(7).toInt();
  result->code = parts.at(8).toInt();
  result->base64Seconds = parts.size() > 9 ? parts.at(9).toDouble() : 0;
  // Everything from the eleventh field on is the error, joined again with the spaces it was split
  // at; with no such field it is empty.
  result->error = parts.mid(10).join(QLatin1Char(' '));
  return true;
}

// Prints a result line on failure as well, with the reason at its end, and returns 1 then. The
// exit code alone does not tell which step failed.
int runCase(const CaseSpec& benchCase, const QString& config, int repetitions,
            const QString& bodyFile) {
  CaseResult result;
  result.benchCase = benchCase;
  if (!prepareAccount(config, &result.error)) {
    std::printf("%s\n", resultLine(result).toUtf8().constData());
    return 1;
  }
  // After the first exported calls: libraries, Qt and OpenSSL are in place.
  result.baselineBytes = residentBytes();

  // The nothrow form gives null instead of an exception, so a size that does not fit in memory is
  // reported as a result line.
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[benchCase.size]);
  if (!buffer) {
    result.error = QStringLiteral("cannot allocate the buffer");
    std::printf("%s\n", resultLine(result).toUtf8().constData());
    return 1;
  }
  fill(buffer.get(), benchCase.size);

  const QByteArray configPath = config.toLocal8Bit();
  bool ok = true;
  for (int i = 0; i < repetitions && ok; ++i) {
    double sha = 0;
    double sign = 0;
    if (!sha256Pass(buffer.get(), benchCase.size, &sha)) {
      result.error = QStringLiteral("EVP_Digest failed");
      ok = false;
      break;
    }
    ok = signPass(benchCase, configPath, buffer.get(), &result, &sign);
    // The first repetition is taken as it is: the fields start at 0, which no measured time would
    // undercut. Signing times of 2.1, 1.9 and 2.0 leave 1.9.
    result.shaSeconds = i == 0 || sha < result.shaSeconds ? sha : result.shaSeconds;
    result.signSeconds = i == 0 || sign < result.signSeconds ? sign : result.signSeconds;
  }
  // Must come before base64Reference: the peak is a high-water mark, and a body a third larger
  // than the buffer would raise it for good.
  result.peakBytes = peakResidentBytes();
  if (ok && benchCase.mode == Mode::Payload && !bodyFile.isEmpty()) {
    ok = base64Reference(buffer.get(), benchCase.size, bodyFile, &result.base64Seconds,
                         &result.error);
  }
  std::printf("%s\n", resultLine(result).toUtf8().constData());
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace zarn::bench
