// zarn-transport-bench: the library's calls against curl doing the same
// requests, measured in the same run on the same private stand-in server.
//
//   bulk      the marginal cost of one hash-mode signature of a 4 KiB file in
//             one process (whole processes of 1000 and of 200 signatures,
//             the difference / 800), against curl sending the same requests
//             from a config file on one kept-alive connection, timed alike
//                                                               target <= 1.25 x
//   identity  one `zarn identity` process against one curl process asking
//             the same (and, for information, against curl offering the
//             library's key exchange groups)                    target <= 1.05 x
//   accounts  the marginal cost of one signature as an account among 10,000
//             against that as the only account                  target <= 1.5 x
//   requests  the CPU of one `zarn requests` process answered with 30,000
//             sign requests against one curl process fetching that reply
//                                                               target <= 4 x
//   sign      one `zarn sign` process per file against one curl process
//             per file sending the same two requests            target <= 1.30 x
//   files     200 files of 4 KiB through one `zarn sign FILE...` process,
//             against the bulk case's curl config file           target <= 1.30 x
//   threads   8 threads x 25 signatures in one process, the server delaying
//             each request by 20 ms: throughput against 1 thread x 25
//                                                               target >= 5 x
// Each timing is the best of --repetitions runs. Without --child the
// program is the parent; with it, it is one measured library run.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "bench_setup.h"
#include "curl_reference.h"
#include "process_timer.h"
#include "signature_run.h"

namespace zarn::bench {
namespace {

constexpr const char kResultTag[] = "zarn-transport-result";

struct Row {
  QString name;
  double zarn = 0;
  double reference = 0;
  double ratio = 0;
  double target = 0;
  bool higherIsBetter = false;  // a throughput ratio, not a time ratio
  QString note;
  QString error;
  bool met() const {
    return error.isEmpty() && (higherIsBetter ? ratio >= target : ratio <= target);
  }
};

double best(int repetitions, const std::function<double(QString*)>& measure, QString* error) {
  double fastest = -1;
  for (int i = 0; i < repetitions && error->isEmpty(); ++i) {
    const double seconds = measure(error);
    if (seconds >= 0 && (fastest < 0 || seconds < fastest)) fastest = seconds;
  }
  return error->isEmpty() ? fastest : -1;
}

double timed(const QString& program, const QStringList& arguments, const BenchSetup& setup,
             QString* error) {
  const ProcessRun run = runProcess(program, arguments, setup.environment());
  if (!run.ok) {
    *error = QStringLiteral("%1 failed (exit %2): %3")
                 .arg(program)
                 .arg(run.exitCode)
                 .arg(QString::fromUtf8(run.errors).trimmed().left(300));
    return -1;
  }
  return run.seconds;
}

// The seconds a child measured for its signatures.
double childSignatures(const BenchSetup& setup, const QString& config, int threads, int count,
                       QString* error) {
  const ProcessRun run =
      runProcess(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), QStringLiteral("--config"), config,
                  QStringLiteral("--file"), setup.signFile(), QStringLiteral("--threads"),
                  QString::number(threads), QStringLiteral("--count"), QString::number(count)},
                 setup.environment());
  for (const QByteArray& line : run.output.split('\n')) {
    if (line.startsWith(kResultTag)) {
      const QList<QByteArray> words = line.split(' ');
      if (words.size() == 2) return words.at(1).toDouble();
      *error = QString::fromUtf8(line.mid(static_cast<int>(sizeof kResultTag)));
      return -1;
    }
  }
  *error = QStringLiteral("the child printed no result: ") +
           QString::fromUtf8(run.errors).trimmed().left(300);
  return -1;
}

// How many connections the signing requests since the last clear came on.
int connectionsOnRecord(const BenchSetup& setup, int* requests) {
  QString error;
  QSet<int> connections;
  *requests = 0;
  for (const QJsonValue& value :
       setup.requestRecord(&error).value(QStringLiteral("requests")).toArray()) {
    const QJsonObject request = value.toObject();
    if (request.value(QStringLiteral("listener")).toString() != QLatin1String("signing")) continue;
    ++*requests;
    connections.insert(request.value(QStringLiteral("connection")).toInt());
  }
  return connections.size();
}

// The wall-clock seconds of a whole child process signing `count` times
// (its start included, as curl's is).
double childProcess(const BenchSetup& setup, const QString& home, int count, QString* error) {
  const ProcessRun run =
      runProcess(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), QStringLiteral("--config"), setup.config(),
                  QStringLiteral("--file"), setup.signFile(), QStringLiteral("--threads"),
                  QStringLiteral("1"), QStringLiteral("--count"), QString::number(count)},
                 setup.environment(home));
  if (!run.ok || !run.output.contains(kResultTag)) {
    *error = QStringLiteral("the child failed: ") +
             QString::fromUtf8(run.output + run.errors).trimmed().left(300);
    return -1;
  }
  if (run.output.contains(QByteArray(kResultTag) + " ") &&
      run.output.split(' ').value(1).trimmed().toDouble() <= 0) {
    *error = QString::fromUtf8(run.output).trimmed().left(300);
    return -1;
  }
  return run.seconds;
}

// The marginal cost of one signature: whole processes of `many` and of
// `few` signatures, best of the repetitions each, the difference divided by
// the difference of the counts. Process start, the first connection and
// everything else done once fall out; the two sides are timed alike.
struct Marginal {
  double perSignature = -1;
  double few = -1, many = -1;
};

Marginal marginal(int repetitions, int few, int many,
                  const std::function<double(int, QString*)>& run, QString* error) {
  Marginal result;
  for (int i = 0; i < repetitions && error->isEmpty(); ++i) {
    const double a = run(few, error);
    const double b = error->isEmpty() ? run(many, error) : -1;
    if (!error->isEmpty()) break;
    result.few = result.few < 0 ? a : std::min(result.few, a);
    result.many = result.many < 0 ? b : std::min(result.many, b);
  }
  if (error->isEmpty()) result.perSignature = (result.many - result.few) / (many - few);
  return result;
}

Row bulkCase(const BenchSetup& setup, const CurlReference& curl, int repetitions) {
  constexpr int kFew = 200;
  constexpr int kMany = 1000;
  Row row{QStringLiteral("bulk: per signature (N=1000 - N=200)"), 0, 0, 0, 1.25, false, {}, {}};
  const QString fewConfig = curl.writeBulkConfig(kFew, &row.error);
  const QString manyConfig = curl.writeBulkConfig(kMany, &row.error);
  if (!row.error.isEmpty()) return row;
  int requests = 0;
  int connections = 0;
  const Marginal zarn = marginal(
      repetitions, kFew, kMany,
      [&](int count, QString* e) { return childProcess(setup, QString(), count, e); }, &row.error);
  const Marginal reference = marginal(
      repetitions, kFew, kMany,
      [&](int count, QString* e) {
        if (!setup.clearRequests(e)) return -1.0;
        const double seconds = timed(
            setup.curl(), {QStringLiteral("-K"), count == kFew ? fewConfig : manyConfig}, setup, e);
        int runRequests = 0;
        connections = std::max(connections, connectionsOnRecord(setup, &runRequests));
        requests = std::max(requests, runRequests);
        return seconds;
      },
      &row.error);
  row.zarn = zarn.perSignature * 1000;
  row.reference = reference.perSignature * 1000;
  row.ratio = row.zarn / row.reference;
  row.note = QStringLiteral(
                 "ms per signature; whole processes: zarn %1 s / %2 s, curl %3 s / %4 s for "
                 "200 / 1000; curl's 1000 on %5 connection(s)")
                 .arg(zarn.few, 0, 'f', 3)
                 .arg(zarn.many, 0, 'f', 3)
                 .arg(reference.few, 0, 'f', 3)
                 .arg(reference.many, 0, 'f', 3)
                 .arg(connections);
  Q_UNUSED(requests);
  return row;
}

// The same signatures as an account among 10,000 and as the only one:
// marginal cost per signature in each home, timed alike.
Row accountsCase(const BenchSetup& setup, int repetitions) {
  constexpr int kFew = 50;
  constexpr int kMany = 300;
  constexpr int kOthers = 9999;
  Row row{QStringLiteral("accounts: per signature, 10,000 vs 1"), 0, 0, 0, 1.5, false, {}, {}};
  const QString crowded = setup.workDir() + QStringLiteral("/home-10000");
  const ProcessRun copy = runProcess(
      QStringLiteral("cp"), {QStringLiteral("-a"), setup.homePath(), crowded}, setup.environment());
  const ProcessRun seed = copy.ok
                              ? runProcess(QStringLiteral(ZARN_BENCH_SEED_ACCOUNTS),
                                           {QString::number(kOthers)}, setup.environment(crowded))
                              : copy;
  if (!seed.ok) {
    row.error = QStringLiteral("cannot make the home of 10,000 accounts: ") +
                QString::fromUtf8(seed.errors).trimmed();
    return row;
  }
  const Marginal one = marginal(
      repetitions, kFew, kMany,
      [&](int count, QString* e) { return childProcess(setup, QString(), count, e); }, &row.error);
  const Marginal many = marginal(
      repetitions, kFew, kMany,
      [&](int count, QString* e) { return childProcess(setup, crowded, count, e); }, &row.error);
  row.zarn = many.perSignature * 1000;
  row.reference = one.perSignature * 1000;
  row.ratio = row.zarn / row.reference;
  QFileInfo container(crowded + QStringLiteral("/.zarn/.creds"));
  row.note = QStringLiteral("ms per signature (N=300 - N=50); the container of 10,000: %1 bytes")
                 .arg(container.size());
  return row;
}

// fetch_requests answered with 30,000 sign requests: the CPU of one
// `zarn requests` process against one curl process fetching the same reply,
// both writing it to a file.
Row requestsCase(const BenchSetup& setup, const CurlReference& curl, int repetitions) {
  constexpr int kRequests = 30000;
  Row row{QStringLiteral("requests: 30,000, CPU of 1 process"), -1, -1, 0, 4.0, false, {}, {}};
  QJsonArray results;
  const QString signature = QString::fromLatin1(QByteArray(256, '\x5a').toBase64());
  const QString modulus = QString::fromLatin1(QByteArray(256, '\xc3').toBase64());
  for (int i = 0; i < kRequests; ++i) {
    results.append(QJsonObject{
        {QStringLiteral("id"),
         QStringLiteral("%1-1f3a-4d5b-8e7c-0a1b2c3d4e01").arg(i, 8, 16, QLatin1Char('0'))},
        {QStringLiteral("status"),
         i % 7 == 0 ? QStringLiteral("pending") : QStringLiteral("resolved")},
        {QStringLiteral("user"), QStringLiteral("builder")},
        {QStringLiteral("sign_operation_guid"), QLatin1String(kHashOperationGuid)},
        {QStringLiteral("sign_operation_name"), QStringLiteral("fw-release-sha256")},
        {QStringLiteral("project_guid"), QStringLiteral("3f6c1a52-7d0e-4b8a-9c11-5e2f8a0b7d01")},
        {QStringLiteral("created_at"),
         QStringLiteral("2026-12-31T12:00:%1Z").arg(i % 60, 2, 10, QLatin1Char('0'))},
        {QStringLiteral("hash_type"), QStringLiteral("SHA256")},
        {QStringLiteral("mechanism_type"),
         i % 3 == 0 ? QJsonValue() : QJsonValue(QStringLiteral("RSA_PKCS"))},
        {QStringLiteral("file_name"), QStringLiteral("build/out/file-%1.bin").arg(i)},
        {QStringLiteral("size"), i * 4096},
        {QStringLiteral("host_name"), QStringLiteral("builder-host")},
        {QStringLiteral("signature"), signature},
        {QStringLiteral("modulus"), modulus},
        {QStringLiteral("exponent"), QStringLiteral("AQAB")}});
  }
  const QJsonObject reply{{QStringLiteral("count"), kRequests},
                          {QStringLiteral("results"), results}};
  const QJsonObject fault{{QStringLiteral("kind"), QStringLiteral("status")},
                          {QStringLiteral("status"), 200},
                          {QStringLiteral("body"), reply},
                          {QStringLiteral("listener"), QStringLiteral("signing")},
                          {QStringLiteral("method"), QStringLiteral("GET")},
                          {QStringLiteral("always"), true}};
  const QString faultFile = setup.workDir() + QStringLiteral("/requests-fault.json");
  {
    QFile file(faultFile);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(fault).toJson(QJsonDocument::Compact)) < 0) {
      row.error = QStringLiteral("cannot write ") + faultFile;
      return row;
    }
  }
  const QString zarnOut = setup.workDir() + QStringLiteral("/requests-zarn.json");
  const QString curlOut = setup.workDir() + QStringLiteral("/requests-curl.json");
  const QStringList zarnArguments{QStringLiteral("requests"), QStringLiteral("-o"), zarnOut};
  if (!setup.clearRequests(&row.error) || !setup.addFaultFile(faultFile, &row.error)) return row;
  // The request the library sends, for curl to send the same.
  const ProcessRun first = runProcess(setup.zarn(), zarnArguments, setup.environment());
  const std::vector<RecordedCall> calls = setup.signingCalls(&row.error);
  if (!first.ok || calls.empty()) {
    row.error =
        QStringLiteral("zarn requests failed: ") + QString::fromUtf8(first.errors).trimmed();
    QString cleared;
    setup.clearFaults(&cleared);
    return row;
  }
  const QStringList curlArguments = curl.getArguments(calls.back(), curlOut);
  for (int i = 0; i < repetitions && row.error.isEmpty(); ++i) {
    const ProcessRun zarn = runProcess(setup.zarn(), zarnArguments, setup.environment());
    const ProcessRun reference = runProcess(setup.curl(), curlArguments, setup.environment());
    if (!zarn.ok || !reference.ok) {
      row.error = QStringLiteral("a run failed: ") +
                  QString::fromUtf8(zarn.errors + reference.errors).trimmed().left(300);
      break;
    }
    row.zarn = row.zarn < 0 ? zarn.cpuSeconds : std::min(row.zarn, zarn.cpuSeconds);
    row.reference =
        row.reference < 0 ? reference.cpuSeconds : std::min(row.reference, reference.cpuSeconds);
  }
  QString cleared;
  setup.clearFaults(&cleared);
  row.ratio = row.zarn / row.reference;
  // What the library hands on must be the reply as Qt writes it indented.
  QFile written(zarnOut);
  QFile fetched(curlOut);
  bool identical = false;
  if (written.open(QIODevice::ReadOnly) && fetched.open(QIODevice::ReadOnly)) {
    const QByteArray expected =
        QJsonDocument::fromJson(fetched.readAll()).toJson(QJsonDocument::Indented);
    identical = written.readAll() == expected;
  }
  if (!identical && row.error.isEmpty())
    row.error = QStringLiteral("the output is not the reply as Qt indents it");
  row.note =
      QStringLiteral(
          "CPU seconds, best of %1; reply %2 bytes; output identical to Qt's indented form: %3")
          .arg(repetitions)
          .arg(QFileInfo(curlOut).size())
          .arg(identical ? QStringLiteral("yes") : QStringLiteral("no"));
  return row;
}

// count files of 4 KiB, each of its own content, in a folder of the run.
QStringList writeFiles(const BenchSetup& setup, int count, QString* error) {
  const QString folder = setup.workDir() + QStringLiteral("/files");
  QDir().mkpath(folder);
  QStringList files;
  for (int i = 0; i < count; ++i) {
    const QString path = folder + QStringLiteral("/file-%1.bin").arg(i, 3, 10, QLatin1Char('0'));
    QByteArray bytes(4096, static_cast<char>('a' + i % 26));
    bytes.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
      *error = QStringLiteral("cannot write ") + path;
      return {};
    }
    files << path;
  }
  return files;
}

// The whole of `zarn sign FILE...`, process start included, against curl
// sending the same 400 requests from one config file on one connection
// (curl's process start included too). Runs alternate.
Row filesCase(const BenchSetup& setup, const CurlReference& curl, int repetitions) {
  constexpr int kFiles = 200;
  Row row{QStringLiteral("files: zarn sign of 200 files"), -1, -1, 0, 1.30, false, {}, {}};
  const QStringList files = writeFiles(setup, kFiles, &row.error);
  const QString config = curl.writeBulkConfig(kFiles, &row.error);
  if (!row.error.isEmpty()) return row;
  const QStringList zarnArguments =
      QStringList{QStringLiteral("sign")} + files +
      QStringList{QStringLiteral("--guid"), QLatin1String(kHashOperationGuid)};
  int zarnRequests = 0;
  int zarnConnections = 0;
  for (int i = 0; i < repetitions && row.error.isEmpty(); ++i) {
    setup.clearRequests(&row.error);
    const double zarn = timed(setup.zarn(), zarnArguments, setup, &row.error);
    zarnConnections = connectionsOnRecord(setup, &zarnRequests);
    const double reference = timed(setup.curl(), {QStringLiteral("-K"), config}, setup, &row.error);
    if (!row.error.isEmpty()) break;
    row.zarn = row.zarn < 0 ? zarn : std::min(row.zarn, zarn);
    row.reference = row.reference < 0 ? reference : std::min(row.reference, reference);
  }
  row.ratio = row.zarn / row.reference;
  row.note = QStringLiteral(
                 "zarn: %1 requests on %2 connection(s) per run; curl: the same "
                 "400 on one")
                 .arg(zarnRequests)
                 .arg(zarnConnections);
  return row;
}

// Processes alternate, so that a busy moment of the machine meets both.
Row processCase(const BenchSetup& setup, const QString& name, const QStringList& zarnArguments,
                const QStringList& curlArguments, double target, int repetitions) {
  Row row{name, -1, -1, 0, target, false, {}, {}};
  for (int i = 0; i < repetitions && row.error.isEmpty(); ++i) {
    const double zarn = timed(setup.zarn(), zarnArguments, setup, &row.error);
    const double curl = timed(setup.curl(), curlArguments, setup, &row.error);
    if (!row.error.isEmpty()) break;
    row.zarn = row.zarn < 0 ? zarn : std::min(row.zarn, zarn);
    row.reference = row.reference < 0 ? curl : std::min(row.reference, curl);
  }
  row.ratio = row.zarn / row.reference;
  return row;
}

Row threadsCase(const BenchSetup& setup, int repetitions) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 25;
  Row row{QStringLiteral("threads: 8 x 25, 20 ms per request"), 0, 0, 0, 5.0, true, {}, {}};
  const QJsonObject delay{{QStringLiteral("kind"), QStringLiteral("delay")},
                          {QStringLiteral("listener"), QStringLiteral("signing")},
                          {QStringLiteral("ms"), 20},
                          {QStringLiteral("always"), true}};
  if (!setup.addFault(delay, &row.error)) return row;
  const double one = best(
      repetitions,
      [&](QString* e) { return childSignatures(setup, setup.config(), 1, kPerThread, e); },
      &row.error);
  const double eight = best(
      repetitions,
      [&](QString* e) { return childSignatures(setup, setup.config(), kThreads, kPerThread, e); },
      &row.error);
  QString cleared;
  setup.clearFaults(&cleared);
  // Throughput: signatures per second.
  row.zarn = kThreads * kPerThread / eight;
  row.reference = kPerThread / one;
  row.ratio = row.zarn / row.reference;
  row.note = QStringLiteral("1 thread: %1 s for 25; 8 threads: %2 s for 200 (signatures/s shown)")
                 .arg(one, 0, 'f', 3)
                 .arg(eight, 0, 'f', 3);
  return row;
}

bool print(const QList<Row>& rows) {
  std::printf("\n%-40s %12s %14s %8s %10s  %s\n", "case", "zarn", "reference", "ratio", "target",
              "verdict");
  bool all = true;
  for (const Row& row : rows) {
    if (!row.error.isEmpty()) {
      std::printf("%-40s failed: %s\n", row.name.toUtf8().constData(),
                  row.error.toUtf8().constData());
      all = false;
      continue;
    }
    std::printf("%-40s %12.4f %14.4f %8.3f %4s %5.2f  %s\n", row.name.toUtf8().constData(),
                row.zarn, row.reference, row.ratio, row.higherIsBetter ? ">=" : "<=", row.target,
                row.met() ? "PASS" : "MISS");
    if (!row.note.isEmpty()) std::printf("%-40s %s\n", "", row.note.toUtf8().constData());
    all = all && row.met();
  }
  std::printf(
      "\nzarn and reference in seconds (best of the repetitions), for threads in signatures per "
      "second;\nratio = zarn / reference.\n");
  return all;
}

struct Options {
  QString devserver = QStringLiteral(ZARN_BENCH_DEVSERVER);
  QString zarn = QStringLiteral(ZARN_BENCH_CLI);
  QString curl = QStringLiteral("curl");
  QStringList cases{QStringLiteral("bulk"),     QStringLiteral("identity"),
                    QStringLiteral("accounts"), QStringLiteral("requests"),
                    QStringLiteral("sign"),     QStringLiteral("files"),
                    QStringLiteral("threads")};
  int repetitions = 5;
  int processRepetitions = 20;
  bool child = false;
  QString config, file;
  int threads = 1;
  int count = 1;
};

bool parse(const QStringList& arguments, Options* options, QString* error) {
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    if (arg == QLatin1String("--child")) {
      options->child = true;
      continue;
    }
    if (i + 1 >= arguments.size()) {
      *error = arg + QStringLiteral(" needs a value");
      return false;
    }
    const QString value = arguments.at(++i);
    if (arg == QLatin1String("--devserver"))
      options->devserver = value;
    else if (arg == QLatin1String("--zarn"))
      options->zarn = value;
    else if (arg == QLatin1String("--curl"))
      options->curl = value;
    else if (arg == QLatin1String("--cases"))
      options->cases = value.split(QLatin1Char(','));
    else if (arg == QLatin1String("--repetitions"))
      options->repetitions = std::max(1, value.toInt());
    else if (arg == QLatin1String("--process-repetitions"))
      options->processRepetitions = std::max(1, value.toInt());
    else if (arg == QLatin1String("--config"))
      options->config = value;
    else if (arg == QLatin1String("--file"))
      options->file = value;
    else if (arg == QLatin1String("--threads"))
      options->threads = std::max(1, value.toInt());
    else if (arg == QLatin1String("--count"))
      options->count = std::max(1, value.toInt());
    else {
      *error = QStringLiteral("unknown argument ") + arg;
      return false;
    }
  }
  return true;
}

int runParent(const Options& options) {
  BenchSetup setup(options.devserver, options.zarn, options.curl);
  QString error;
  if (!setup.start(&error)) {
    std::fprintf(stderr, "zarn-transport-bench: %s\n", error.toUtf8().constData());
    return 2;
  }
  const CurlReference curl(setup);
  QList<Row> rows;
  for (const QString& name : options.cases) {
    std::fprintf(stderr, "zarn-transport-bench: %s ...\n", name.toUtf8().constData());
    if (name == QLatin1String("bulk")) {
      rows << bulkCase(setup, curl, options.repetitions);
    } else if (name == QLatin1String("identity")) {
      rows << processCase(setup, QStringLiteral("identity: 1 process each"),
                          {QStringLiteral("identity")}, curl.identityArguments(), 1.05,
                          options.processRepetitions);
      // The same with curl offering the library's key exchange groups: what
      // remains is the rest of the process.
      rows << processCase(
          setup, QStringLiteral("identity: curl with the same groups"),
          {QStringLiteral("identity")},
          QStringList{QStringLiteral("--curves"), QStringLiteral("X25519:P-256:P-384:P-521:X448")} +
              curl.identityArguments(),
          1.05, options.processRepetitions);
    } else if (name == QLatin1String("accounts")) {
      rows << accountsCase(setup, options.repetitions);
    } else if (name == QLatin1String("requests")) {
      rows << requestsCase(setup, curl, options.repetitions);
    } else if (name == QLatin1String("sign")) {
      rows << processCase(setup, QStringLiteral("sign: 1 process per file"),
                          {QStringLiteral("sign"), setup.signFile(), QStringLiteral("--guid"),
                           QLatin1String(kHashOperationGuid)},
                          curl.signArguments(), 1.30, options.processRepetitions);
    } else if (name == QLatin1String("files")) {
      rows << filesCase(setup, curl, options.repetitions);
    } else if (name == QLatin1String("threads")) {
      rows << threadsCase(setup, options.repetitions);
    }
  }
  return print(rows) ? 0 : 1;
}

}  // namespace
}  // namespace zarn::bench

int main(int argc, char** argv) {
  using namespace zarn::bench;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  Options options;
  QString error;
  if (!parse(arguments, &options, &error)) {
    std::fprintf(stderr,
                 "zarn-transport-bench: %s\nusage: zarn-transport-bench [--cases "
                 "bulk,identity,accounts,requests,sign,files,threads] [--repetitions N]\n"
                 "       [--process-repetitions N] [--devserver PATH] [--zarn PATH] [--curl "
                 "PATH]\n",
                 error.toUtf8().constData());
    return 2;
  }
  if (options.child) {
    // A host without an application object, as most are.
    const double seconds =
        runSignatures(options.config, options.file, options.threads, options.count, &error);
    if (seconds < 0) {
      std::printf("%s %s\n", kResultTag, error.toUtf8().constData());
      return 1;
    }
    std::printf("%s %.6f\n", kResultTag, seconds);
    return 0;
  }
  // The parent needs one for QProcess and applicationFilePath.
  QCoreApplication application(argc, argv);
  return runParent(options);
}
