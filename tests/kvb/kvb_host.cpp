#include "kvb_host.h"

#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrlQuery>
#include <cstdlib>

#include "zarnlib.h"

namespace zarn::test {

namespace {

QString executableDir() {
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

}  // namespace

KvbHost::KvbHost() {
  hadHome_ = qEnvironmentVariableIsSet("HOME");
  previousHome_ = qgetenv("HOME");
  qputenv("HOME", QFile::encodeName(home_.path()));
  qputenv("ZARN_CREDENTIAL_STORE", "file");
  server_ = std::make_unique<DevServer>();
  config_ = server_->configPath().toStdString();
  logPath_ = executableDir() + QStringLiteral("/logs/zarn/") +
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
             QStringLiteral("_zarnlib.log");
  logOffset_ = QFileInfo(logPath_).size();
}

KvbHost::~KvbHost() {
  server_.reset();
  if (hadHome_) {
    qputenv("HOME", previousHome_);
  } else {
    qunsetenv("HOME");
  }
}

::testing::AssertionResult KvbHost::login(const char* user, const char* password) {
  int code = -1;
  if (ZARNAUTH::add_account(user, &code) != 0) {
    return ::testing::AssertionFailure() << "add_account code " << std::hex << code;
  }
  if (ZARNAUTH::set_default_account(user, &code) != 0) {
    return ::testing::AssertionFailure() << "set_default_account code " << std::hex << code;
  }
  if (ZARNAUTH::authenticate(user, password, config(), &code) != 0) {
    return ::testing::AssertionFailure() << "authenticate code " << std::hex << code;
  }
  logOffset_ = QFileInfo(logPath_).size();
  return ::testing::AssertionSuccess();
}

QStringList KvbHost::logLines() const {
  QFile file(logPath_);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // A rotated file starts again from its beginning.
  if (file.size() >= logOffset_) {
    file.seek(logOffset_);
  }
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool KvbHost::logContains(const QString& fragment) const {
  for (const QString& line : logLines()) {
    if (line.contains(fragment)) {
      return true;
    }
  }
  return false;
}

std::vector<RecordedRequest> KvbHost::gets(const char* pathId) const {
  const QString prefix = server_->signingPath(QString::fromLatin1(pathId));
  std::vector<RecordedRequest> matching;
  for (const RecordedRequest& request : server_->requests()) {
    if (request.listener == QLatin1String("signing") && request.method == QLatin1String("GET") &&
        request.path.startsWith(prefix)) {
      matching.push_back(request);
    }
  }
  return matching;
}

QString KvbHost::queryItem(const RecordedRequest& request, const QString& name) {
  return QUrlQuery(request.query).queryItemValue(name, QUrl::FullyDecoded);
}

QString KvbHost::apiWord(const char* kind, const char* id) const {
  QFile file(server_->webApiDefPath());
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QJsonDocument::fromJson(file.readAll())
      .object()
      .value(QLatin1String(kind))
      .toObject()
      .value(QLatin1String(id))
      .toString();
}

void KvbHost::answer(const char* pathId, const QJsonObject& body, int status) {
  server_->addFault({{QStringLiteral("kind"), QStringLiteral("status")},
                     {QStringLiteral("listener"), QStringLiteral("signing")},
                     {QStringLiteral("method"), QStringLiteral("GET")},
                     {QStringLiteral("path"), server_->signingPath(QString::fromLatin1(pathId))},
                     {QStringLiteral("always"), true},
                     {QStringLiteral("status"), status},
                     {QStringLiteral("body"), body}});
}

QString takeText(char* text) {
  if (text == nullptr) {
    return {};
  }
  const QString copy = QString::fromUtf8(text);
  delete[] text;
  return copy;
}

}  // namespace zarn::test
