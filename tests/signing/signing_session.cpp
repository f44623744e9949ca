#include "signing_session.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>

#include "zarnlib.h"

namespace zarn::test {

namespace {

// The library writes beside the host executable, whatever the current directory.
QString logFilePath() {
  const QString exeDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return QFileInfo(exeDir).absolutePath() + QStringLiteral("/logs/zarn/") +
         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral("_zarnlib.log");
}

qint64 logSize() { return QFileInfo(logFilePath()).size(); }

}  // namespace

void SigningSession::SetUp() {
  ASSERT_TRUE(home_.isValid());
  savedHome_ = qgetenv("HOME");
  savedStore_ = qgetenv("ZARN_CREDENTIAL_STORE");
  qputenv("HOME", QFile::encodeName(home_.path()));
  qputenv("ZARN_CREDENTIAL_STORE", "file");
  server_ = std::make_unique<DevServer>();
  config_ = QFile::encodeName(server_->configPath());
  logIn(devdata::kBuilder, devdata::kBuilderPassword);
}

void SigningSession::TearDown() {
  server_.reset();
  qputenv("HOME", savedHome_);
  if (savedStore_.isNull()) {
    qunsetenv("ZARN_CREDENTIAL_STORE");
  } else {
    qputenv("ZARN_CREDENTIAL_STORE", savedStore_);
  }
}

void SigningSession::logIn(const char* user, const char* password) {
  int code = -1;
  ZARNAUTH::add_account(user, &code);
  ASSERT_EQ(ZARNAUTH::set_default_account(user, &code), 0) << std::hex << code;
  ASSERT_EQ(ZARNAUTH::authenticate(user, password, config_.constData(), &code), 0)
      << std::hex << code;
  server_->clearRequests();
  logOffset_ = logSize();
}

QString SigningSession::newLogText() const {
  QFile file(logFilePath());
  if (!file.open(QIODevice::ReadOnly) || !file.seek(logOffset_)) {
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace zarn::test
