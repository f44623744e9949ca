/*
 * Prepares and times a plain curl upload to the sink listener, as a yardstick for the library's
 * own upload. The first function derives a client configuration that points at the sink. The
 * second reads the server's request log, takes path, query and credentials from a POST recorded
 * there, and replays it with a given body file. A sign request must therefore have reached the
 * sink before the timing starts.
 */
#include "upload_reference.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QUrl>
#include <algorithm>

#include "process_timer.h"

namespace zarn::bench {

bool writeSinkConfig(const DevServer& server, QString* path, QString* error) {
  QFile ini(server.configPath());
  if (!ini.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read ") + server.configPath();
    return false;
  }
  const QByteArray sinkUrl = server.ready().value(QStringLiteral("sink_url")).toString().toUtf8();
  QByteArray text;
  // Splitting text that ends in a newline yields a final empty piece, so "A\n" is written back as
  // "A\n\n".
  for (const QByteArray& line : ini.readAll().split('\n')) {
    text +=
        line.startsWith("SIGNING_SERVER_URL=") ? "SIGNING_SERVER_URL=\"" + sinkUrl + "\"" : line;
    text += '\n';
  }
  *path = server.workPath() + QStringLiteral("/sink.ini");
  QFile out(*path);
  // A short write counts as failure too, so a truncated configuration is not reported as success.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size()) {
    *error = QStringLiteral("cannot write ") + *path;
    return false;
  }
  return true;
}

double timeSinkUpload(const DevServer& server, const QString& bodyFile, int repetitions,
                      QString* error) {
  const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString control = server.ready().value(QStringLiteral("control_url")).toString();
  const ProcessRun record =
      runProcess(QStringLiteral("curl"),
                 {QStringLiteral("-s"), QStringLiteral("-f"), control + QStringLiteral("requests")},
                 environment);
  QJsonObject upload;
  // Output that is not valid JSON gives an empty array here and ends in the isEmpty() error below.
  for (const QJsonValue& value : QJsonDocument::fromJson(record.output)
                                     .object()
                                     .value(QStringLiteral("requests"))
                                     .toArray()) {
    const QJsonObject request = value.toObject();
    // There is no break, so the last matching entry wins.
    if (request.value(QStringLiteral("listener")).toString() == QLatin1String("sink") &&
        request.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
      upload = request;
  }
  if (upload.isEmpty()) {
    *error = QStringLiteral("the sink recorded no sign request");
    return -1;
  }
  QUrl url(server.ready().value(QStringLiteral("sink_url")).toString());
  // TolerantMode keeps existing percent escapes; setPath's default mode would turn "%20" into
  // "%2520".
  url.setPath(upload.value(QStringLiteral("path")).toString(), QUrl::TolerantMode);
  url.setQuery(upload.value(QStringLiteral("query")).toString(), QUrl::TolerantMode);
  const QJsonObject headers = upload.value(QStringLiteral("headers")).toObject();
  // The empty "Expect:" header stops curl from waiting for a 100-continue reply, which would add
  // to the measured time.
  const QStringList arguments{
      QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
      QStringLiteral("--cacert"), server.ready().value(QStringLiteral("ca")).toString(),
      QStringLiteral("--output"), QStringLiteral("/dev/null"), QStringLiteral("--header"),
      QStringLiteral("Authorization: ") + headers.value(QStringLiteral("authorization")).toString(),
      QStringLiteral("--header"), QStringLiteral("Content-Type: application/json"),
      QStringLiteral("--header"), QStringLiteral("Expect:"),
      // Streamed from the file as the library streams its body (--data-binary
      // would read it whole, and refuses more than 1 GiB).
      QStringLiteral("--request"), QStringLiteral("POST"), QStringLiteral("--upload-file"),
      bodyFile, url.toString(QUrl::FullyEncoded)};
  double best = -1;
  for (int i = 0; i < repetitions; ++i) {
    const ProcessRun run = runProcess(QStringLiteral("curl"), arguments, environment);
    if (!run.ok) {
      *error = QStringLiteral("curl upload failed: ") + QString::fromUtf8(run.errors).trimmed();
      return -1;
    }
    // The negative start value means no run yet: runs of 2.0, 1.5 and 1.8 seconds leave 2.0, 1.5
    // and 1.5.
    best = best < 0 ? run.seconds : std::min(best, run.seconds);
  }
  return best;
}

}  // namespace zarn::bench
