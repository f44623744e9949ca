/*
 * Signs one file repeatedly from several threads and returns the wall time of the whole. The file
 * is read once and its bytes are shared read-only by the workers, which wait at a gate made of two
 * atomics. Failures are counted while the workers run and judged after the last has ended.
 */
#include "signature_run.h"

#include <QByteArray>
#include <QFile>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_setup.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::bench {

double runSignatures(const QString& config, const QString& file, int threads, int count,
                     QString* error) {
  QFile input(file);
  if (!input.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + file;
    return -1;
  }
  const QByteArray data = input.readAll();
  const QByteArray configPath = config.toLocal8Bit();
  const QByteArray fileName = QFile::encodeName(file);
  std::atomic<int> failures{0};
  std::atomic<int> lastCode{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      // The main thread waits until ready equals the thread count before it starts the clock and
      // opens the gate, so thread creation is not timed.
      ++ready;
      while (!go.load()) std::this_thread::yield();
      const unsigned int length = static_cast<unsigned int>(data.size());
      for (int i = 0; i < count; ++i) {
        char* result = nullptr;
        int code = 0;
        const int status =
            ZARN::sign_binary(configPath.constData(), kHashOperationGuid, "", "",
                              reinterpret_cast<const unsigned char*>(data.constData()), &length,
                              &result, fileName.constData(), &length, &code);
        delete[] result;
        if (status != 0 || code != ZARN_CODE_SIGNED_SYNCHRONOUSLY) {
          // A failure does not end the loop; one is enough to discard the time at the end.
          ++failures;
          lastCode = code;
        }
      }
    });
  }
  while (ready.load() < threads) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go = true;
  // The workers use this function's locals by reference, so all must be joined before it returns.
  for (std::thread& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failures.load() != 0) {
    *error = QStringLiteral("%1 signatures failed, last code 0x%2")
                 .arg(failures.load())
                 .arg(static_cast<unsigned int>(lastCode.load()), 0, 16);
    return -1;
  }
  return seconds;
}

}  // namespace zarn::bench
