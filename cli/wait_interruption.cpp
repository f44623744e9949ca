/*
 * Prints a prepared message and exits when SIGINT or SIGTERM arrives during a wait. The
 * constructor formats the texts into global buffers and then installs the handler; the destructor
 * puts the previous handlers back. Buffers and saved handlers are shared by the whole process, so
 * only one guard may exist at a time: a second would overwrite both.
 */
#include "wait_interruption.h"

#include <signal.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include "messages.h"

namespace zarn::cli {

namespace {

// Made before the handlers are installed: a handler may only write them.
char gErrorLine[1024];
std::size_t gErrorLength = 0;
char gDocument[1024];
std::size_t gDocumentLength = 0;

struct sigaction gPreviousInt {};
struct sigaction gPreviousTerm {};

// Runs inside a signal handler, so it uses only write(), and it gives up on an error since nothing
// could report it.
void writeAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n <= 0) {
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

extern "C" void onInterrupt(int signal) {
  // A progress line may be on the terminal: start on a clean line.
  writeAll(STDERR_FILENO, gErrorLine, gErrorLength);
  writeAll(STDOUT_FILENO, gDocument, gDocumentLength);
  // _exit() skips exit handlers and stdio flushing, which must not run in a signal handler. SIGINT
  // is 2 and gives 130, SIGTERM is 15 and gives 143.
  _exit(128 + signal);
}

// Longer text is cut at capacity. No terminating zero is stored, as the handler writes by length.
void keep(const QByteArray& text, char* into, std::size_t capacity, std::size_t* length) {
  *length = std::min(static_cast<std::size_t>(text.size()), capacity);
  std::memcpy(into, text.constData(), *length);
}

}  // namespace

QString resumeText(const QString& id) {
  return QStringLiteral("'zarn request %1 --wait' resumes the wait").arg(id);
}

WaitInterruption::WaitInterruption(const QString& id, bool failureDocument) {
  const QString shownId = printable(id);
  keep(QStringLiteral("\r\033[Kzarn: interrupted; request %1 is still on the server: %2\n")
           .arg(shownId, resumeText(shownId))
           .toUtf8(),
       gErrorLine, sizeof gErrorLine, &gErrorLength);
  // Clears what an earlier guard left, so the handler writes nothing to stdout unless a document
  // is wanted.
  gDocumentLength = 0;
  if (failureDocument) {
    const QJsonObject document{
        {QStringLiteral("status"), QStringLiteral("interrupted")},
        {QStringLiteral("code"), QJsonValue()},
        {QStringLiteral("kind"), QJsonValue()},
        {QStringLiteral("cause"), QStringLiteral("interrupted while waiting")},
        {QStringLiteral("request_id"), id},
        {QStringLiteral("resume"), QStringLiteral("zarn request %1 --wait").arg(id)}};
    keep(QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n', gDocument, sizeof gDocument,
         &gDocumentLength);
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &gPreviousInt);
  sigaction(SIGTERM, &action, &gPreviousTerm);
}

WaitInterruption::~WaitInterruption() {
  sigaction(SIGINT, &gPreviousInt, nullptr);
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

}  // namespace zarn::cli
