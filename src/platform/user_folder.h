// The per-user folder ".zarn" in the home directory, which holds the account
// container, the data-protection key and the file credential store.
#pragma once

#include <QString>

namespace zarn {

// The home directory as it is now ($HOME), with native separators, followed
// by "/.zarn". Read on every call so that each opened container sees the
// home directory of that moment.
QString zarnFolderPath();

// Creates the folder (owner only, 0700) when it is missing. 0 when the folder
// exists afterwards, otherwise the errno of the failed step.
int ensureZarnFolder(const QString& folder);

}  // namespace zarn
