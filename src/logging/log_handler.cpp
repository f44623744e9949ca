#include "logging/log_handler.h"

#include <QDate>
#include <QDir>
#include <QtGlobal>

#include "logging/log_sink.h"
#include "zarn_revision.h"

namespace zarn {

namespace {

void routeQtMessage(QtMsgType type, const QMessageLogContext& /*context*/, const QString& msg) {
  log::Level level = log::Level::Debug;
  switch (type) {
    case QtDebugMsg:
      level = log::Level::Debug;
      break;
    case QtInfoMsg:
      level = log::Level::Info;
      break;
    case QtWarningMsg:
      level = log::Level::Warn;
      break;
    case QtCriticalMsg:
      level = log::Level::Error;
      break;
    case QtFatalMsg:
      level = log::Level::Fatal;
      break;
  }
  if (log::enabled(level)) {
    log::write(level, QStringLiteral("Qt: ") + msg);
  }
}

}  // namespace

LogHandler::LogHandler() {
  const bool fileExists = log::hasFileDestination();

  // The level comes first so that the start-up lines are filtered by it; the
  // destination comes next so that they reach the file.
  const QByteArray fromEnvironment = qgetenv("ZARN_LOG_LEVEL");
  log::Level level = log::Level::Info;
  bool fromEnvironmentOk = false;
  for (int i = 0; i < log::kLevelCount && !fromEnvironment.isNull(); ++i) {
    if (fromEnvironment == log::levelName(static_cast<log::Level>(i))) {
      level = static_cast<log::Level>(i);
      fromEnvironmentOk = true;
      break;
    }
  }
  log::setLevelQuietly(level);

  const QString fileName =
      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("_zarnlib.log");
  QDir().mkpath(QStringLiteral("logs/zarn/"));
  bool created = false;
  if (!fileExists) {
    // A destination that cannot be opened is not reported; the call goes on.
    created = log::addFileDestination(QStringLiteral("logs/zarn/") + fileName,
                                      static_cast<std::size_t>(kRotateAfterBytes),
                                      static_cast<std::size_t>(kKeptOldFiles));
  }
  if (!fromEnvironment.isNull()) {
    if (fromEnvironmentOk) {
      ZLOG_DEBUG() << "Environment variable sets the default log level to"
                   << QString::fromUtf8(fromEnvironment);
    } else {
      log::levelIndexForName(QString::fromUtf8(fromEnvironment));  // writes the error line
    }
  }
  if (created) {
    ZLOG_DEBUG() << "Created file destination";
  }
  previousHandler_ = qInstallMessageHandler(routeQtMessage);

  ZLOG_DEBUG() << "Logger created";
  ZLOG_INFO() << "ZARNlib"
              << "v" << ZARN_VERSION << "revision" << ZARN_REVISION;
  ZLOG_DEBUG() << "Built with Qt" << ZARN_BUILT_QT_VERSION << "Now linking Qt" << qVersion();
}

LogHandler::~LogHandler() {
  qInstallMessageHandler(previousHandler_);
  log::destroyLogger();
}

}  // namespace zarn
