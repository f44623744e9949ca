#include "kvb_host.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrlQuery>

#include "host_account.h"

namespace zarn::test {

KvbHost::KvbHost() : server_(std::make_unique<DevServer>()) {
  // Kept as a member because config() hands out a pointer into it.
  config_ = server_->configPath().toStdString();
}

KvbHost::~KvbHost() = default;

::testing::AssertionResult KvbHost::login(const char* user, const char* password) {
  ::testing::AssertionResult result = logIn(user, password, server_->configPath());
  // A new watch starts at the current file sizes, which leaves the login's own lines out.
  log_ = LogWatch();
  return result;
}

QStringList KvbHost::logLines() const {
  return log_.appended().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool KvbHost::logContains(const QString& fragment) const {
  return log_.appended().contains(fragment);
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
  // A missing kind or id gives an empty string, as an unreadable file does.
  return QJsonDocument::fromJson(file.readAll())
      .object()
      .value(QLatin1String(kind))
      .toObject()
      .value(QLatin1String(id))
      .toString();
}

void KvbHost::answer(const char* pathId, const QJsonObject& body, int status) {
  // With "always" the answer serves repeated requests, not just the first.
  server_->faultOn("GET", pathId,
                   {{QStringLiteral("kind"), QStringLiteral("status")},
                    {QStringLiteral("always"), true},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("body"), body}});
}

}  // namespace zarn::test
