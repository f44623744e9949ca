#pragma once

#include <QString>

namespace zarn::devserver {

struct Options {
  QString dir;
  quint16 signingPort = 0;
  quint16 authPort = 0;
  quint16 controlPort = 0;
  bool otherCaListener = false;
  bool badCipherListener = false;
  bool tls13OnlyListener = false;
  // A listener presenting a certificate issued by an intermediate CA of the
  // CA, with the intermediate in its chain.
  bool intermediateListener = false;
  // A listener whose key exchange takes only groups a client names last
  // (P-521 and X448).
  bool otherGroupsListener = false;
  // A signing listener whose sign requests are read, dropped and answered as
  // pending at once: the far end of upload measurements.
  bool sinkListener = false;
  // Write IDEMPOTENCY_KEYS=true into client.ini (keys are honoured anyway).
  bool idempotencyKeys = false;
  // Prepare DIR and exit: lets the test fixture build its template once.
  bool prepareOnly = false;
  // A file descriptor that receives one line once ready.json is in place, so
  // a parent process can wait for readiness without polling the file system.
  int readyFd = -1;
  // Ends the server when its parent dies, so a crashed test leaves no server behind.
  bool exitWithParent = false;
  // --help or --version: print and exit without preparing anything.
  bool showHelp = false;
  bool showVersion = false;
};

// Returns false and fills error for a malformed command line.
bool parseOptions(int argc, char** argv, Options& options, QString& error);
QString usageText();
// The usage lines followed by what the server is and what each option does.
QString helpText();

}  // namespace zarn::devserver
