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
  // A signing listener whose sign requests are read, dropped and answered as
  // pending at once: the far end of upload measurements.
  bool sinkListener = false;
  // Prepare DIR and exit: lets the test fixture build its template once.
  bool prepareOnly = false;
  // A file descriptor that receives one line once ready.json is in place, so
  // a parent process can wait for readiness without polling the file system.
  int readyFd = -1;
  // Ends the server when its parent dies, so a crashed test leaves no server behind.
  bool exitWithParent = false;
};

// Returns false and fills error for a malformed command line.
bool parseOptions(int argc, char** argv, Options& options, QString& error);
QString usageText();

}  // namespace zarn::devserver
