// The per-user folder ".zarn" in the home directory, which holds the account
// container, the data-protection key and the file credential store.
#pragma once

#include <QString>

namespace zarn {

// The home directory as it is now ($HOME), with native separators, followed
// by "/.zarn". Read on every call so that each opened container sees the
// home directory of that moment.
QString zarnFolderPath();

// Makes sure the folder is one that only this user controls: creates it
// (0700) when it is missing; a real directory of the effective user that
// others may enter is restricted to 0700 with a warning line. A symbolic
// link (ELOOP) or a folder of another user (kOwnedByAnotherUser) is refused
// with an error line: see folderIsRefused(). 0 when the folder can be used,
// otherwise the errno of the failed step (ENOTDIR for a file of that name).
int ensureZarnFolder(const QString& folder);

// Whether an error of ensureZarnFolder() means that the folder is under
// someone else's control, so that nothing may be read from or written to it.
bool folderIsRefused(int error);

}  // namespace zarn
