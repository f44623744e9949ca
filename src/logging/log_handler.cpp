#include "logging/log_handler.h"

#include <QFile>
#include <QtGlobal>
#include <cstring>
#include <mutex>

#include "logging/environment.h"
#include "logging/fork_safe_mutex.h"
#include "logging/log_location.h"
#include "logging/log_mirror.h"
#include "logging/log_sink.h"
#include "zarn_revision.h"

namespace zarn {

namespace {

// Qt has one message handler per process. Ours is installed while at least
// one call runs; the host's comes back when the last one ends.
ForkSafeMutex g_handlerMutex;
int g_callsRunning = 0;
QtMessageHandler g_hostHandler = nullptr;

// A fixed buffer, so that lastFile() hands out a pointer that stays valid
// without an allocation; a longer path is not told rather than cut.
constexpr std::size_t kLastFileBytes = 4096;
thread_local char t_lastFile[kLastFileBytes] = {};

void rememberFile(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  if (static_cast<std::size_t>(bytes.size()) >= kLastFileBytes) {
    t_lastFile[0] = '\0';
    return;
  }
  std::memcpy(t_lastFile, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  // A message of a host thread that is in no call is the host's.
  if (log::currentCall() == nullptr) {
    QtMessageHandler host = nullptr;
    {
      std::lock_guard<ForkSafeMutex> lock(g_handlerMutex);
      host = g_hostHandler;
    }
    if (host != nullptr) {
      host(type, context, msg);
    }
    return;
  }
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

void routeQtMessagesWhileCallsRun() {
  std::lock_guard<ForkSafeMutex> lock(g_handlerMutex);
  if (g_callsRunning++ == 0) {
    g_hostHandler = qInstallMessageHandler(routeQtMessage);
  }
}

void giveQtMessagesBack() {
  std::lock_guard<ForkSafeMutex> lock(g_handlerMutex);
  if (--g_callsRunning == 0) {
    const QtMessageHandler ours = qInstallMessageHandler(g_hostHandler);
    // A host that installed a handler of its own during the call keeps it.
    if (ours != routeQtMessage) {
      qInstallMessageHandler(ours);
    }
    g_hostHandler = nullptr;
  }
}

}  // namespace

LogHandler::LogHandler() {
  log::enterCall(&call_);
  // A call inside a call (none does so today) writes to the outer one's file.
  const bool fileExists = call_.outer != nullptr && call_.outer->file;

  // The level comes first so that the start-up lines are filtered by it; the
  // destination comes next so that they reach the file.
  const QByteArray fromEnvironment = environmentBytes("ZARN_LOG_LEVEL");
  log::Level level = log::Level::Info;
  bool fromEnvironmentOk = false;
  for (int i = 0; i < log::kLevelCount && !fromEnvironment.isNull(); ++i) {
    if (fromEnvironment == log::levelName(static_cast<log::Level>(i))) {
      level = static_cast<log::Level>(i);
      fromEnvironmentOk = true;
      break;
    }
  }
  call_.level = level;
  bool mirrorInvalid = false;
  call_.mirrorLevel = log::mirrorLevelFromEnvironment(&mirrorInvalid);

  bool created = false;
  if (fileExists) {
    call_.file = call_.outer->file;
  } else {
    // A folder or file that cannot be made is not reported; the call goes on.
    const log::LogFolder folder = log::logFolder();
    QString path;
    if (log::ensureLogFolder(folder)) {
      path = folder.path + QLatin1Char('/') + log::logFileName(log::localDate());
      std::string refusal;
      call_.file = log::openFileLogger(path, static_cast<std::size_t>(kRotateAfterBytes),
                                       static_cast<std::size_t>(kKeptOldFiles), &refusal);
      created = call_.file != nullptr;
      // Something else under the log's name (a FIFO, another user's file in
      // a shared folder): this call logs to no file, and says so once to a
      // user who reads its lines on stderr.
      if (!created && !refusal.empty() && call_.mirrorLevel != log::Level::Off) {
        QString line;
        QDebug(&line) << "No log file for this call:" << path << "is not used," << refusal.c_str();
        log::writeToStderr(log::Level::Warn, line.trimmed());
      }
    }
    rememberFile(created ? path : QString());
  }
  if (!fromEnvironment.isNull()) {
    if (fromEnvironmentOk) {
      ZLOG_DEBUG() << "Environment variable sets the default log level to"
                   << QString::fromUtf8(fromEnvironment);
    } else {
      log::levelIndexForName(QString::fromUtf8(fromEnvironment));  // writes the error line
    }
  }
  if (mirrorInvalid) {
    ZLOG_WARN() << "ZARN_LOG_STDERR names no log level; nothing is mirrored to stderr";
  }
  if (created) {
    ZLOG_DEBUG() << "Created file destination";
  }
  routeQtMessagesWhileCallsRun();

  ZLOG_DEBUG() << "Logger created";
  ZLOG_INFO() << "ZARNlib"
              << "v" << ZARN_VERSION << "revision" << ZARN_REVISION;
  ZLOG_DEBUG() << "Built with Qt" << ZARN_BUILT_QT_VERSION << "Now linking Qt" << qVersion();
}

const char* LogHandler::lastFile() { return t_lastFile; }

LogHandler::~LogHandler() {
  giveQtMessagesBack();
  log::leaveCall(&call_);
  call_.file.reset();
}

}  // namespace zarn
