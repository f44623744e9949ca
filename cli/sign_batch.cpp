/*
 * Signs a list of files on one or more worker threads and reports them in the order given. Workers
 * draw indexes from an atomic counter, sign without holding the lock, and store each result in its
 * own slot under mutex_. Whoever stores a result also prints every finished one that is next in
 * line, so output order does not depend on which call ends first. After all workers are joined,
 * run() reads the results without the lock to find the exit status, one remedy, one log file and
 * the summary.
 */
#include "sign_batch.h"

#include <unistd.h>
#include <zarn.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "batch_progress.h"
#include "library_call.h"
#include "output_file.h"
#include "sign_result.h"
#include "signable_input.h"
#include "wait_interruption.h"

namespace zarn::cli {

namespace {

// A file the batch did not send once an earlier one showed that the rest
// could not succeed either; its exit status is that earlier file's.
constexpr int ExitSkipped = -1;

// ExitSkipped exists only inside this file, so it is named here before exitStatusName() could see
// it.
const char* statusName(int exitStatus) {
  return exitStatus == ExitSkipped ? "skipped" : exitStatusName(exitStatus);
}

// The members of a line in the order a person reads them; QJsonObject would
// sort them by name.
QByteArray orderedLine(const QJsonObject& line) {
  // Also the list of what is printed: a member missing here is left out of the line without
  // notice, so a new one must be added.
  static const char* const kOrder[] = {"file",           "status",          "code", "request_id",
                                       "signature_file", "public_key_file", "error"};
  QByteArray text = "{";
  for (const char* name : kOrder) {
    const QJsonValue value = line.value(QLatin1String(name));
    // Undefined means never inserted. A member inserted as null is not undefined and is printed as
    // null.
    if (value.isUndefined()) {
      continue;
    }
    // One value at a time through the serialiser, for its escaping.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    if (text.size() > 1) {
      text += ',';
    }
    // The value was wrapped in an array to be serialised, so the outer brackets are cut off:
    // ["a.bin"] becomes "a.bin". The names are written as they are and must need no escaping.
    text += '"' + QByteArray(name) + "\":" + wrapped.mid(1, wrapped.size() - 2);
  }
  return text + "}\n";
}

// What became of one file; filled on a worker thread, printed on any.
struct FileResult {
  int exit = ExitFailure;
  QJsonObject line;
  QStringList errors;  // for stderr, without the "zarn: " of each line
  QStringList notes;   // the same, silent under --quiet
  CallOutcome outcome;
  bool called = false;  // the library was called for it
  bool done = false;
};

class Batch {
 public:
  // Stores references, so all four arguments must outlive the batch. The results get their full
  // size here and never grow, which gives each index a fixed slot.
  Batch(const CommandContext& context, const QStringList& files, const BatchSettings& settings,
        const SignOutputs::BatchPaths& paths)
      : context_(context),
        files_(files),
        settings_(settings),
        paths_(paths),
        results_(static_cast<std::size_t>(files.size())) {}

  int run();

 private:
  void work();
  FileResult signFile(int index);
  void finish(int index, FileResult result);
  void emitReady();  // with mutex_ held
  void printSummary(qint64 elapsedMs) const;

  const CommandContext& context_;
  const QStringList& files_;
  const BatchSettings& settings_;
  const SignOutputs::BatchPaths& paths_;

  std::atomic<int> next_{0};
  // Guards the results, the output lines, the progress display and the counters while workers run.
  // It also keeps one file's messages on stderr together.
  std::mutex mutex_;
  std::vector<FileResult> results_;
  // Results below this index have been printed; the one at it is the next to print.
  std::size_t emitted_ = 0;
  LineOutput lines_;
  bool linesFailed_ = false;
  // Set once a file needed authentication: the files not yet sent are
  // skipped with this cause, since each would fail the same way.
  std::atomic<bool> stopped_{false};
  QString stopCause_;  // with mutex_ held
  BatchProgress progress_;
  int failures_ = 0;  // with mutex_ held
};

// Takes one file from opening to written outputs and returns all that is to be said about it,
// instead of printing it, so that emitReady() can keep the order. The lock is taken just for short
// moments, never across a library call.
FileResult Batch::signFile(int index) {
  const QString& file = files_.at(index);
  FileResult result;
  // Every line has the same members; null until known.
  result.line.insert(QStringLiteral("file"), file);
  result.line.insert(QStringLiteral("code"), QJsonValue());
  result.line.insert(QStringLiteral("request_id"), QJsonValue());
  result.line.insert(QStringLiteral("signature_file"), QJsonValue());
  if (!paths_.publicKeys.at(index).isEmpty()) {
    result.line.insert(QStringLiteral("public_key_file"), QJsonValue());
  }
  // Sets the exit status, the stderr text and the JSON members together so they agree. A later
  // call replaces the JSON error but adds to the stderr lines.
  const auto failWith = [&](const QString& message) {
    result.exit = ExitFailure;
    result.errors << message;
    result.line.insert(QStringLiteral("error"), message);
    result.line.insert(QStringLiteral("status"), QLatin1String(statusName(result.exit)));
  };
  // Checked once, before the file is opened: a file already being signed runs to its own end.
  if (stopped_) {
    std::lock_guard<std::mutex> lock(mutex_);
    result.exit = ExitSkipped;
    result.line.insert(QStringLiteral("status"), QLatin1String(statusName(ExitSkipped)));
    result.line.insert(QStringLiteral("error"), QStringLiteral("not sent: %1").arg(stopCause_));
    return result;
  }

  SignableInput input;
  QString error;
  if (!input.open(file, &error)) {
    failWith(error);
    return result;
  }
  LibraryText text;
  const std::optional<CallOutcome> signedInput =
      signOne(settings_.configPath, settings_.target, input, &text, Duration::Hidden);
  if (!signedInput) {
    failWith(error);
    return result;
  }
  CallOutcome outcome = *signedInput;
  result.called = true;
  SignResult document;
  const bool readable = document.parse(text.bytes());
  // Waiting needs an id to poll for. A pending result without one, or without --wait, goes on to
  // the reporting below.
  if (outcome.pending() && settings_.wait && readable && !document.requestId().isEmpty()) {
    // A copy, since the settings are shared by all workers. Durations and progress are turned off
    // because several waits may run at once.
    WaitSettings wait = *settings_.wait;
    wait.duration = Duration::Hidden;
    wait.progress = false;
    const QString id = document.requestId();
    {
      // Told at once rather than with the file's line: should the batch be
      // stopped during the wait, the request is not lost.
      std::lock_guard<std::mutex> lock(mutex_);
      progress_.clear();
      note(QStringLiteral("'%1': request %2 was made; waiting for its signature (%3)")
               .arg(file, id, resumeText(id)));
    }
    // The lock is released by now. A wait can take up to its full timeout, 600 s by default, and
    // would otherwise stop every other worker from storing its result.
    qint64 waitedMs = 0;
    outcome = waitForRequest(settings_.configPath, id, wait, &text, &waitedMs);
    const QString end = waitEndText(outcome, id, waitedMs);
    if (!end.isEmpty()) {
      result.errors << QStringLiteral("'%1': %2").arg(file, end);
    }
    // If the wait brought no text, the document from the sign call stays in place.
    if (!text.isNull()) {
      document.parse(text.bytes());
    }
  }
  result.outcome = outcome;
  result.exit = exitStatusFor(outcome);
  if ((outcome.authenticationNeeded() || outcome.kind == ZARN_ERROR_AUTHENTICATION) &&
      !stopped_.exchange(true)) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopCause_ =
        QStringLiteral("'%1' needed authentication (%2)").arg(file, codeText(outcome.returnCode()));
  }
  result.line.insert(QStringLiteral("code"), hexCode(outcome.returnCode()));
  const QString id = readable ? document.requestId() : QString();
  if (!id.isEmpty()) {
    result.line.insert(QStringLiteral("request_id"), id);
  }

  // A failed call is handled before an unreadable document, because its own code and cause tell
  // more than the missing result.
  if (!outcome.succeeded() && !outcome.pending()) {
    const QString cause = causeText(outcome);
    QString message =
        QStringLiteral("sign '%1' failed: %2").arg(file, codeText(outcome.returnCode()));
    // On stderr the cause is a line of its own; in the JSON it is appended to the one error
    // string.
    result.errors << message;
    if (!cause.isEmpty()) {
      result.errors << QStringLiteral("cause: %1").arg(cause);
      message += QStringLiteral(": ") + cause;
    }
    result.line.insert(QStringLiteral("error"), message);
  } else if (!readable) {
    failWith(QStringLiteral("'%1': the library handed back no readable result document").arg(file));
  } else if (outcome.pending()) {
    result.notes << QStringLiteral(
                        "request %1 of '%2' is pending; 'zarn request %1 --wait' waits "
                        "for it")
                        .arg(id, file);
  } else {
    const struct {
      const QString& path;
      QByteArray bytes;
      const char* member;
      const char* what;
    } outputs[] = {
        {paths_.signatures.at(index), document.signature(), "signature_file", "signature"},
        {paths_.publicKeys.at(index), document.publicKeyDer(), "public_key_file", "public key"}};
    for (const auto& output : outputs) {
      // An empty path means the output was not asked for. The exit status stops the second output
      // once the first has failed: without a signature file, no public key is written and its
      // member stays null. If just the public key fails, signature_file keeps its path though the
      // status is "failed".
      if (output.path.isEmpty() || result.exit != ExitSuccess) {
        continue;
      }
      if (output.bytes.isEmpty()) {
        failWith(
            QStringLiteral("'%1': the result carries no %2").arg(file, QLatin1String(output.what)));
      } else if (!writeOutput(output.path, output.bytes, &error)) {
        failWith(error + QStringLiteral("; the request is %1 on the server: `zarn request %1 "
                                        "--signature-out FILE` fetches it again")
                             .arg(id));
      } else {
        result.line.insert(QLatin1String(output.member), output.path);
      }
    }
  }
  // Set last, as failWith() may have changed the exit status while the outputs were written.
  result.line.insert(QStringLiteral("status"), QLatin1String(statusName(result.exit)));
  return result;
}

void Batch::work() {
  // The atomic increment gives each index to one worker. Every worker also draws one index past
  // the end before it stops: with 3 files and 2 workers next_ ends at 5.
  for (int index = next_++; index < files_.size(); index = next_++) {
    finish(index, signFile(index));
  }
}

void Batch::finish(int index, FileResult result) {
  result.done = true;
  std::lock_guard<std::mutex> lock(mutex_);
  results_[static_cast<std::size_t>(index)] = std::move(result);
  emitReady();
}

void Batch::emitReady() {
  // Prints the unbroken run of finished results. If file 2 ends first, nothing appears; file 0
  // then prints alone, and file 1 brings out 1 and 2 together. The caller must hold mutex_.
  while (emitted_ < results_.size() && results_[emitted_].done) {
    FileResult& result = results_[emitted_++];
    progress_.clear();
    for (const QString& message : result.errors) {
      reportError(message);
    }
    for (const QString& message : result.notes) {
      note(message);
    }
    // The write stands on the left of || so that it is still tried after an earlier one failed.
    linesFailed_ = !lines_.write(orderedLine(result.line)) || linesFailed_;
    // Skipped files count as failures here; pending ones do not.
    failures_ += result.exit != ExitSuccess && result.exit != ExitPending ? 1 : 0;
    progress_.show(static_cast<int>(emitted_), static_cast<int>(results_.size()), failures_);
    // Only what the summary and the remedy need stays.
    result.line = QJsonObject();
    result.errors.clear();
    result.notes.clear();
  }
}

void Batch::printSummary(qint64 elapsedMs) const {
  if (quiet() || isatty(STDERR_FILENO) == 0) {
    return;
  }
  // Indexed by exit status 0 to 4; anything else is counted as a plain failure. Skipped is -1 and
  // is taken out first.
  int counts[5] = {};
  int skipped = 0;
  for (const FileResult& result : results_) {
    if (result.exit == ExitSkipped) {
      ++skipped;
      continue;
    }
    ++counts[result.exit >= 0 && result.exit < 5 ? result.exit : ExitFailure];
  }
  // The signed count is shown even when 0, the others only when they occur: "5 files in 2.3 s: 3
  // signed, 1 pending, 1 failed".
  QStringList parts{QStringLiteral("%1 signed").arg(counts[ExitSuccess])};
  const struct {
    int exit;
    const char* words;
  } others[] = {{ExitPending, "pending"},
                {ExitAuthenticationNeeded, "need authentication"},
                {ExitCommunication, "failed to reach the server"},
                {ExitFailure, "failed"}};
  for (const auto& other : others) {
    if (counts[other.exit] > 0) {
      parts << QStringLiteral("%1 %2").arg(counts[other.exit]).arg(QLatin1String(other.words));
    }
  }
  if (skipped > 0) {
    parts << QStringLiteral("%1 not sent").arg(skipped);
  }
  note(QStringLiteral("%1 files in %2 s: %3")
           .arg(results_.size())
           .arg(static_cast<double>(elapsedMs) / 1000.0, 0, 'f', 1)
           .arg(parts.join(QStringLiteral(", "))));
}

int Batch::run() {
  QElapsedTimer clock;
  clock.start();
  // Opened before any file is signed, so a bad destination costs no request.
  if (!lines_.open(paths_.lines)) {
    return ExitFailure;
  }
  // Never more threads than files and at least one: 8 jobs for 3 files give 3, and 0 jobs give 1.
  // A single one runs on the calling thread.
  const int threads = std::max(1, std::min(settings_.jobs, static_cast<int>(files_.size())));
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      workers.emplace_back([this] { work(); });
    }
    // Every thread must be joined before the vector is destroyed, and the loops below read the
    // results unlocked because of it.
    for (std::thread& worker : workers) {
      worker.join();
    }
  }

  int worst = ExitSuccess;
  // The first of the most serious failed calls, whose remedy is told.
  const FileResult* worstCall = nullptr;
  QString logFile;
  progress_.clear();
  for (const FileResult& result : results_) {
    // A skipped file made no call, so it raises the exit status but offers no remedy or log file.
    if (result.exit == ExitSkipped) {
      worst = worseExit(worst, ExitAuthenticationNeeded);
      continue;
    }
    worst = worseExit(worst, result.exit);
    // Leaves out files that failed before a call, such as one that could not be opened; their
    // outcome was never filled.
    const bool callFailed =
        result.called && !result.outcome.succeeded() && !result.outcome.pending();
    // Replaced only by a strictly worse status, so among equals the first in file order stays.
    if (callFailed &&
        (worstCall == nullptr || worseExit(worstCall->exit, result.exit) != worstCall->exit)) {
      worstCall = &result;
    }
    // Comes from the first failed call that names a log, which need not be the call the remedy is
    // for.
    if (logFile.isEmpty() && callFailed) {
      logFile = result.outcome.logFile;
    }
  }
  // All files may be signed and the run still fails, since the caller did not get every line.
  if (linesFailed_) {
    worst = worseExit(worst, ExitFailure);
  }
  // One remedy for the run, for the most serious failure a call had.
  if (worstCall != nullptr) {
    QString remedy = context_.remedyFor(worstCall->outcome);
    if (remedy.isEmpty() && worstCall->outcome.authenticationNeeded()) {
      remedy = QStringLiteral("log in first with 'zarn account login NAME'");
    }
    if (!remedy.isEmpty()) {
      reportError(remedy);
    }
  }
  reportLogFile(logFile);
  printSummary(clock.elapsed());
  return worst;
}

}  // namespace

int signBatch(const CommandContext& context, const QStringList& files,
              const BatchSettings& settings, const SignOutputs::BatchPaths& paths) {
  Batch batch(context, files, settings, paths);
  return batch.run();
}

}  // namespace zarn::cli
