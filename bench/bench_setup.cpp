#include "bench_setup.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

#include "process_timer.h"

namespace zarn::bench {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

BenchSetup::BenchSetup(QString devserver, QString zarn, QString curl)
    : devserverBinary_(std::move(devserver)), zarn_(std::move(zarn)), curl_(std::move(curl)) {}

QProcessEnvironment BenchSetup::environment(const QString& home) const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home.isEmpty() ? server_.homePath() : home);
  environment.insert(QStringLiteral("ZARN_CREDENTIAL_STORE"), QStringLiteral("file"));
  environment.insert(QStringLiteral("ZARN_LOG_DIR"), work_.path() + QStringLiteral("/logs"));
  environment.insert(QStringLiteral("ZARN_CONFIG"), server_.configPath());
  for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    environment.remove(QLatin1String(proxy));
  return environment;
}

QString BenchSetup::caPath() const {
  return server_.ready().value(QStringLiteral("ca")).toString();
}

QString BenchSetup::sinkUrl() const {
  return server_.ready().value(QStringLiteral("sink_url")).toString();
}

bool BenchSetup::control(const char* method, const QString& path, const QByteArray& body,
                         QByteArray* reply, QString* error) const {
  const QString url = server_.ready().value(QStringLiteral("control_url")).toString();
  QStringList arguments{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-X"),
                        QLatin1String(method), QUrl(url).resolved(QUrl(path)).toString()};
  if (!body.isEmpty()) {
    arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
              << QStringLiteral("--data-binary") << QString::fromUtf8(body);
  }
  const ProcessRun run = runProcess(curl_, arguments, environment());
  if (!run.ok) {
    *error = QStringLiteral("control request %1 %2 failed").arg(QLatin1String(method), path);
    return false;
  }
  if (reply != nullptr) *reply = run.output;
  return true;
}

QJsonObject BenchSetup::requestRecord(QString* error) const {
  QByteArray reply;
  if (!control("GET", QStringLiteral("requests"), {}, &reply, error)) return {};
  return QJsonDocument::fromJson(reply).object();
}

bool BenchSetup::clearRequests(QString* error) const {
  return control("DELETE", QStringLiteral("requests"), {}, nullptr, error);
}

bool BenchSetup::addFault(const QJsonObject& fault, QString* error) const {
  return control("POST", QStringLiteral("faults"),
                 QJsonDocument(fault).toJson(QJsonDocument::Compact), nullptr, error);
}

bool BenchSetup::addFaultFile(const QString& path, QString* error) const {
  const QString url = server_.ready().value(QStringLiteral("control_url")).toString();
  const ProcessRun run = runProcess(
      curl_,
      {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-H"),
       QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
       QLatin1Char('@') + path, QUrl(url).resolved(QUrl(QStringLiteral("faults"))).toString()},
      environment());
  if (!run.ok) *error = QStringLiteral("control request POST faults from %1 failed").arg(path);
  return run.ok;
}

bool BenchSetup::clearFaults(QString* error) const {
  return control("DELETE", QStringLiteral("faults"), {}, nullptr, error);
}

bool BenchSetup::runZarn(const QStringList& arguments, const QByteArray& input,
                         QString* error) const {
  QProcess process;
  process.setProcessEnvironment(environment());
  process.start(zarn_, arguments);
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    *error = QStringLiteral("zarn %1 failed: %2")
                 .arg(arguments.join(QLatin1Char(' ')),
                      QString::fromUtf8(process.readAllStandardError()).trimmed());
    return false;
  }
  return true;
}

bool BenchSetup::start(QString* error) {
  if (!work_.isValid()) {
    *error = QStringLiteral("cannot make a temporary directory");
    return false;
  }
  if (!server_.start(devserverBinary_, error, {QStringLiteral("--sink-listener")})) return false;
  // The sink's copy of the configuration: the same but for the signing server.
  QFile ini(server_.configPath());
  if (!ini.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + server_.configPath();
    return false;
  }
  QByteArray sink;
  for (const QByteArray& line : ini.readAll().split('\n')) {
    sink += line.startsWith("SIGNING_SERVER_URL=")
                ? "SIGNING_SERVER_URL=\"" + sinkUrl().toUtf8() + "\""
                : line;
    sink += '\n';
  }
  sinkConfig_ = work_.path() + QStringLiteral("/sink.ini");
  QByteArray data(4096, '\0');
  for (int i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  if (!writeFile(sinkConfig_, sink) || !writeFile(signFile(), data)) {
    *error = QStringLiteral("cannot write into ") + work_.path();
    return false;
  }
  return runZarn({QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("builder")}, {},
                 error) &&
         runZarn({QStringLiteral("account"), QStringLiteral("default"), QStringLiteral("builder")},
                 {}, error) &&
         runZarn({QStringLiteral("account"), QStringLiteral("login"), QStringLiteral("builder")},
                 "builder-pass\n", error) &&
         recordCalls(error);
}

std::vector<RecordedCall> BenchSetup::signingCalls(QString* error) const {
  const QJsonArray requests = requestRecord(error).value(QStringLiteral("requests")).toArray();
  std::vector<RecordedCall> calls;
  const QUrl signing(server_.ready().value(QStringLiteral("signing_url")).toString());
  for (const QJsonValue& value : requests) {
    const QJsonObject request = value.toObject();
    if (request.value(QStringLiteral("listener")).toString() != QLatin1String("signing")) continue;
    RecordedCall call;
    call.method = request.value(QStringLiteral("method")).toString();
    QUrl url = signing;
    url.setPath(request.value(QStringLiteral("path")).toString(), QUrl::TolerantMode);
    const QString query = request.value(QStringLiteral("query")).toString();
    if (!query.isEmpty()) url.setQuery(query, QUrl::TolerantMode);
    call.url = url.toString(QUrl::FullyEncoded);
    const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
    call.authorization = headers.value(QStringLiteral("authorization")).toString().toUtf8();
    call.contentType = headers.value(QStringLiteral("content-type")).toString().toUtf8();
    call.body = QByteArray::fromBase64(request.value(QStringLiteral("body")).toString().toLatin1());
    calls.push_back(call);
  }
  return calls;
}

bool BenchSetup::recordCalls(QString* error) {
  if (!clearRequests(error) || !runZarn({QStringLiteral("identity")}, {}, error) ||
      !runZarn({QStringLiteral("sign"), signFile(), QStringLiteral("--guid"),
                QLatin1String(kHashOperationGuid)},
               {}, error))
    return false;
  const std::vector<RecordedCall> calls = signingCalls(error);
  if (calls.size() != 3) {
    *error =
        QStringLiteral("expected three signing requests on record, found %1").arg(calls.size());
    return false;
  }
  identity_ = calls[0];
  operation_ = calls[1];
  sign_ = calls[2];
  if (!writeFile(signBodyPath(), sign_.body)) {
    *error = QStringLiteral("cannot write ") + signBodyPath();
    return false;
  }
  return true;
}

}  // namespace zarn::bench
