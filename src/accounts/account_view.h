// The account container as read once: the root object with the positions
// that the look-ups need, so that finding an account among thousands is one
// hash look-up, not a walk over the array. A process keeps the last view of
// each container file while the file is unchanged (the same file, the same
// size and times, see core/file_stamp.h): decrypting and parsing the file is
// otherwise most of what a call costs once the accounts number thousands.
#pragma once

#include <sys/stat.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>

namespace zarn {

struct AccountView {
  QJsonObject root;
  // "zarn_accounts" is an array; the rest holds only when it is.
  bool listIsArray = false;
  QJsonArray accounts;
  // The first position of each "username" (as its text, "" when it is not
  // a string), among the elements before firstWithoutName.
  QHash<QString, int> positions;
  // The first element that is not an object or has no "username"; -1 none.
  int firstWithoutName = -1;
  // The first element that is not an object; -1 none.
  int firstNonObject = -1;
  // The first object whose "default" is true, before firstNonObject; -1 none.
  int defaultPosition = -1;

  static std::shared_ptr<const AccountView> of(const QJsonObject& root);
};

// The view kept for the file at `path` when `info` (from lstat) shows the
// same file, unchanged since it was read; null otherwise.
std::shared_ptr<const AccountView> keptAccountView(const QString& path, const struct stat& info);
// Keeps `view` as what the file at `path` held when `info` was taken, before
// the file was read (or right after this process wrote it, under the lock).
void keepAccountView(const QString& path, const struct stat& info,
                     std::shared_ptr<const AccountView> view);

}  // namespace zarn
