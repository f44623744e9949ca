// While the command waits for a sign request, SIGINT and SIGTERM must not
// lose it: a re-run would submit a second request that needs approving
// again. This guard tells, on the way out, which request is waiting on the
// server and the command that resumes the wait.
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn::cli {

class WaitInterruption {
 public:
  // From construction to destruction, SIGINT and SIGTERM print
  //   zarn: interrupted; request ID is still on the server: 'zarn request ID --wait' resumes the
  //   wait
  // on stderr (also under --quiet: it is the only record of the request)
  // and, when failureDocument is set, that one-line JSON document on
  // stdout; then the command exits 130 or 143, as the shell reports a
  // process killed by them.
  WaitInterruption(const QString& id, bool failureDocument);
  ~WaitInterruption();
  WaitInterruption(const WaitInterruption&) = delete;
  WaitInterruption& operator=(const WaitInterruption&) = delete;
};

// "'zarn request ID --wait' resumes the wait"
QString resumeText(const QString& id);

}  // namespace zarn::cli
