// Files that only the current user may control: the account container, the
// key and the file credential store of "~/.zarn". They are never reached
// through a symbolic link, must be regular files of the effective user, and
// are replaced whole, so that a reader sees either the old or the new file.
#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace zarn {

// Error numbers besides errno (ELOOP for a symbolic link, ENOENT, ...).
inline constexpr int kNotARegularFile = 0x7A06;
inline constexpr int kOwnedByAnotherUser = 0x7A07;

// A short English reason for an error number of this file or an errno.
QString fileErrorText(int error);

// Writes all `size` bytes to `fd`, going on after EINTR. 0 or the errno.
int writeAll(int fd, const char* data, size_t size);

// Opens `path` read-only. With `ownFileOnly` a symbolic link is refused
// (ELOOP) and the file must be a regular file of the effective user;
// otherwise links are followed and any regular file is accepted. 0 with the
// descriptor in *fd (the caller closes it), or the error number.
int openForReading(const QString& path, bool ownFileOnly, int* fd);

// Reads from `fd` to its end, `sizeHint` bytes expected (the size of the
// opened file); a file that grew meanwhile is read whole too. 0, an errno,
// EFBIG when more than `limit` bytes arrive, or ENOMEM.
int readToEnd(int fd, qint64 sizeHint, qint64 limit, QByteArray& out);

// Reads a whole own file (openForReading with ownFileOnly). ENOENT when it is
// missing.
int readOwnFile(const QString& path, qint64 limit, QByteArray& out);

// Replaces `path` with `data`: written and flushed to a new owner-only file
// in the same folder, then renamed over the old name. An existing `path`
// that is a link, not a regular file or another user's is left alone and
// refused. A failed write leaves the old file whole and no temporary file.
int replaceOwnFile(const QString& path, const QByteArray& data);

// Removes the temporary copies that replaceOwnFile() leaves beside `path`
// when its process is killed halfway (encrypted tokens, a persisted
// password): regular files of the effective user named like `path` with a
// dot and six letters or digits added, last changed at least `minAgeMs` ago.
// Run by a writer of `path` under the lock that all its writers take, where
// any such copy is stale (`minAgeMs` 0); other files' copies may still be
// being written by someone who holds another lock, and are left a while.
void removeStaleCopies(const QString& path, qint64 minAgeMs);

// Sets an existing own regular file (reached without following a link) to
// read and write for its owner only. 0 also when it is missing. `named`,
// when given, is what lstat() of `path` has just told.
int restrictToOwner(const QString& path, const struct stat* named = nullptr);

}  // namespace zarn
