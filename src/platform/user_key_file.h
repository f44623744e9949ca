// The random 256-bit data-protection key of the current user, kept in the
// file "user.key" of the ".zarn" folder (owner only).
#pragma once

#include <QByteArray>
#include <QString>

namespace zarn {

inline constexpr int kUserKeySize = 32;
// A key file that is not a regular file of exactly kUserKeySize bytes.
inline constexpr int kUserKeyFileInvalid = 0x7A04;
// The random generator could not deliver a key.
inline constexpr int kUserKeyGenerationFailed = 0x7A05;
// A key file that group or others may read: it may have been copied.
inline constexpr int kUserKeyFileExposed = 0x7A08;

// Reads the key, creating it first when there is none. Processes that start
// at the same time all end up with the one key that reached the disk first.
// The folder must pass ensureZarnFolder(); the key file must be a regular
// file of this user, reached without a link, that nobody else may read (a
// refusal is logged). 0 or an errno / the numbers above and those of
// private_file.h. The caller wipes `key` after use.
int loadOrCreateUserKey(const QString& folder, QByteArray& key);

}  // namespace zarn
