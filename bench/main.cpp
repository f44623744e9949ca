// zarn-sign-bench: how ZARN::sign_binary compares with hashing the data once,
// in time and in memory, for each signing mode and buffer size.
//
// Without --case the program is the parent: it starts a private stand-in
// server, runs every (mode, size) in a fresh child process of itself and
// prints the table. With --case it is such a child.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "bench_options.h"
#include "case_runner.h"
#include "dev_server.h"
#include "result_table.h"
#include "sign_case.h"
#include "upload_reference.h"

namespace {

int runParent(const zarn::bench::Options& options) {
  using namespace zarn::bench;
  DevServer server;
  QString error;
  QString sinkConfig;
  if (!server.start(options.devserver, &error, {QStringLiteral("--sink-listener")}) ||
      !writeSinkConfig(server, &sinkConfig, &error)) {
    std::fprintf(stderr, "zarn-sign-bench: %s\n", error.toUtf8().constData());
    return 2;
  }
  QList<CaseResult> results;
  for (const Mode mode : options.modes) {
    for (const std::uint64_t size : options.sizes) {
      std::fprintf(stderr, "zarn-sign-bench: %s mode, %s ...\n", modeName(mode),
                   sizeText(size).toUtf8().constData());
      const bool payload = mode == Mode::Payload;
      const QString body = payload ? server.workPath() + QStringLiteral("/body.json") : QString();
      CaseResult result =
          runCaseInChild(CaseSpec{mode, size}, payload ? sinkConfig : server.configPath(),
                         server.homePath(), options.repetitions, body);
      if (payload && result.error.isEmpty()) {
        result.uploadSeconds = timeSinkUpload(server, body, options.repetitions, &result.error);
      }
      if (!body.isEmpty()) QFile::remove(body);
      results.append(result);
    }
  }
  server.stop();
  return printResults(results) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  zarn::bench::Options options;
  options.devserver = QStringLiteral(ZARN_BENCH_DEVSERVER);
  QString error;
  if (!zarn::bench::parseOptions(arguments, &options, &error)) {
    std::fprintf(stderr, "zarn-sign-bench: %s\n%s", error.toUtf8().constData(),
                 zarn::bench::usageText().toUtf8().constData());
    return 2;
  }
  if (options.child) {
    // The library brings its own application object for each call.
    return zarn::bench::runCase(
        options.childCase, options.config, options.repetitions,
        options.bodyFile == QLatin1String("-") ? QString() : options.bodyFile);
  }
  // The parent needs one for QProcess and applicationFilePath.
  QCoreApplication application(argc, argv);
  return runParent(options);
}
