// Where the log files go: the folder named by ZARN_LOG_DIR, otherwise
// $XDG_STATE_HOME/zarn/logs (by default ~/.local/state/zarn/logs), never the
// current directory, which belongs to the host (a release tree, /usr/bin).
#pragma once

#include <QDate>
#include <QString>

namespace zarn::log {

struct LogFolder {
  QString path;
  // The folder is the library's own (below the state directory) rather than
  // one the user named: it may be tightened to owner-only.
  bool ours = false;
};

// ZARN_LOG_DIR (a relative value against the current directory), else the
// state directory of the XDG base directory rules. A setuid or setgid host
// is not steered by its caller's environment: it logs below the effective
// user's home directory from the password database.
LogFolder logFolder();

// The file of the calls started on `date` in the log folder:
// "yyyy-MM-dd_zarnlib.log".
QString logFileName(const QDate& date);

// Today's local date, by which a call names its file: worked out as the
// time stamps of the lines are (QDate::currentDate() has the C library read
// the time zone file again each time).
QDate localDate();

// Makes the folder and its missing parents owner-only (0700); a folder of
// ours that is open to others is closed to them. False when it cannot be
// made.
bool ensureLogFolder(const LogFolder& folder);

}  // namespace zarn::log
