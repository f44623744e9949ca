#include "curl_reference.h"

#include <QFile>
#include <QTextStream>
#include <QUrl>

namespace zarn::bench {

namespace {

QString quoted(const QString& text) {
  QString escaped = text;
  escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
      .replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

QStringList CurlReference::common() const {
  return {QStringLiteral("--silent"),
          QStringLiteral("--show-error"),
          QStringLiteral("--fail"),
          QStringLiteral("--cacert"),
          setup_.caPath(),
          QStringLiteral("--output"),
          QStringLiteral("/dev/null")};
}

// One request: what the library sends, no "Expect: 100-continue" (the
// library sends none either).
QStringList CurlReference::request(const RecordedCall& call, const QString& bodyFile) const {
  QStringList arguments = common();
  arguments << QStringLiteral("--header")
            << QStringLiteral("Authorization: ") + QString::fromUtf8(call.authorization);
  if (call.method == QLatin1String("POST")) {
    arguments << QStringLiteral("--header")
              << QStringLiteral("Content-Type: ") + QString::fromUtf8(call.contentType)
              << QStringLiteral("--header") << QStringLiteral("Expect:")
              << QStringLiteral("--data-binary") << QLatin1Char('@') + bodyFile;
  }
  arguments << call.url;
  return arguments;
}

QStringList CurlReference::identityArguments() const {
  return request(setup_.identityCall(), QString());
}

QStringList CurlReference::signArguments() const {
  return request(setup_.operationCall(), QString()) + QStringList{QStringLiteral("--next")} +
         request(setup_.signCall(), setup_.signBodyPath());
}

QStringList CurlReference::uploadArguments(const QString& bodyFile) const {
  RecordedCall upload = setup_.signCall();
  QUrl url(setup_.sinkUrl());
  url.setPath(QUrl(upload.url).path());
  url.setQuery(QUrl(upload.url).query());
  upload.url = url.toString(QUrl::FullyEncoded);
  return request(upload, bodyFile);
}

QStringList CurlReference::getArguments(const RecordedCall& call, const QString& output) const {
  QStringList arguments = request(call, QString());
  arguments.replace(arguments.indexOf(QStringLiteral("/dev/null")), output);
  return arguments;
}

QString CurlReference::writeBulkConfig(int count, QString* error) const {
  const QString path = setup_.workDir() + QStringLiteral("/bulk-%1.curlrc").arg(count);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    *error = QStringLiteral("cannot write ") + path;
    return QString();
  }
  QTextStream out(&file);
  const auto block = [&](const RecordedCall& call, bool post) {
    out << "url = " << quoted(call.url) << "\n"
        << "output = \"/dev/null\"\n"
        << "cacert = " << quoted(setup_.caPath()) << "\n"
        << "header = "
        << quoted(QStringLiteral("Authorization: ") + QString::fromUtf8(call.authorization))
        << "\n";
    if (post) {
      out << "header = "
          << quoted(QStringLiteral("Content-Type: ") + QString::fromUtf8(call.contentType)) << "\n"
          << "header = \"Expect:\"\n"
          << "data-binary = " << quoted(QLatin1Char('@') + setup_.signBodyPath()) << "\n";
    }
  };
  out << "silent\nshow-error\nfail\n";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out << "next\n";
    block(setup_.operationCall(), false);
    out << "next\n";
    block(setup_.signCall(), true);
  }
  out.flush();
  return path;
}

}  // namespace zarn::bench
