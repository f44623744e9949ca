// The local store of the signing-service accounts of the current user: one
// JSON document, protected for this user, in "~/.zarn/.creds". Every change
// rewrites it whole through a temporary file and holds the lock file
// "~/.zarn/.creds.lock" from its first read to its last write; the first
// read of a change is always one of the file under the lock, and its later
// reads reuse what it read or wrote (nobody else writes while it holds the
// lock). Readers need no lock: the file is replaced in one step and read from
// one opened file, so they see the old or the new one.
//
// Outside changes, every operation looks at the file anew, unless the
// container was opened with Reads::OncePerCall: then the document read first
// (or last written) serves every later read of the object's life, which is
// one server call. Looking at the file is cheap while it is unchanged: the
// process keeps the last document it read or wrote, parsed and indexed by
// user name (accounts/account_view.h), and decrypts and parses the file
// again only when it is another file or has changed. The first read of a
// change always reads the file itself, under the lock. A read that fails is
// never kept: the next one tries the file again.
//
// One object serves one thread at a time (it counts its nested changes);
// every call, and every thread, opens a container of its own, and the lock
// file keeps their changes apart.
//
// Nothing is read from or written to a ".zarn" folder that someone else
// controls (a symbolic link, another user's folder): every operation then
// fails with GeneralError after the one line that said why.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "accounts/account_store.h"
#include "accounts/account_view.h"
#include "core/return_code.h"
#include "platform/file_lock.h"

namespace zarn {

class ConfigurationSet;
class IoArgumentSet;

struct AccountLookup {
  enum class Outcome { Found, NotFound, Corrupted };
  Outcome outcome = Outcome::NotFound;
  QJsonObject record;
};

class AccountContainer : public AccountStore {
 public:
  enum class Reads { PerOperation, OncePerCall };

  // Opens the container of the home directory of this moment: creates the
  // folder and an empty container when they are missing and keeps folder and
  // file owner-only. Failures are logged; later operations then fail.
  explicit AccountContainer(Reads reads = Reads::PerOperation);
  AccountContainer(const AccountContainer&) = delete;
  AccountContainer& operator=(const AccountContainer&) = delete;

  const QString& folderPath() const { return folderPath_; }
  const QString& filePath() const { return filePath_; }

  // The root object; an empty object on any failure (see Reads for when
  // the file itself is read).
  QJsonObject readContainer() const;
  ReturnCode writeContainer(const QJsonObject& root);
  // The "zarn_accounts" array, or a null value.
  QJsonValue accountList() const;
  AccountLookup findAccount(const QString& userName) const;
  // The name, "" when no account is default, "ZARN INTERNAL ERROR STRING"
  // when the container is corrupted.
  QString defaultAccountName() const;

  ReturnCode addAccount(const QString& userName);
  // Also removes the account's persisted password from its credential store;
  // a failure there is logged and the account is still removed.
  ReturnCode removeAccount(const QString& userName);
  // Replaces the record of the same user name (or adds it) at the end of the
  // array and stamps "last_edit".
  ReturnCode updateAccount(QJsonObject record);
  // Demotes the previous default and promotes the new one in one write.
  ReturnCode setDefaultAccount(const QString& userName);
  // The accounts without tokens or passwords, as indented JSON.
  ReturnCode listAccounts(QByteArray& out) const;

  // The call's user: $ZARN_ACCOUNT when set and not empty, else ACCOUNT_NAME
  // when set, else the default account, else AccountError after "Could not
  // pick default user account". A chosen name needs no record.
  ReturnCode selectCallAccount(const ConfigurationSet& configuration, IoArgumentSet& arguments);

  // Password and token persistence (account_credentials.cpp).
  QString accessToken(const QString& userName) override;
  QString persistedPassword(const QString& userName) override;
  // Mode 0 keeps the password in the credential store ("winapi"); no other
  // mode is supported. The record names the store it went to ("store"), so
  // that reading and forgetting find it there.
  ReturnCode setPersistedPassword(const QString& userName, const QString& password, int mode);
  // Removes the password from its store and from every other store this
  // process reaches; the log says which held it.
  ReturnCode forgetPersistedPassword(const QString& userName);
  ReturnCode storeTokenData(const QString& userName, const QString& tokenResponse) override;

 private:
  class ChangeScope;

  // GeneralError when the folder was refused at opening, else Ok.
  ReturnCode openResult() const { return folderRefused_ ? GeneralError : Ok; }
  // accountList() on a root already read.
  static QJsonValue listFrom(const QJsonObject& root);
  // The document with its index; null on any failure (logged).
  std::shared_ptr<const AccountView> view() const;
  std::shared_ptr<const AccountView> handOut(std::shared_ptr<const AccountView> view) const;
  // Reads, decrypts and parses the file.
  std::shared_ptr<const AccountView> readFile() const;
  // updateAccount() for several records in one write, appended in order.
  ReturnCode updateAccounts(const QList<QJsonObject>& records);
  // The root and its account array, for an operation that rewrites them.
  ReturnCode readAccountsForChange(QJsonObject* root, QJsonArray* accounts) const;
  // The lookup shared by the operations that change one record.
  ReturnCode findForChange(const QString& userName, QJsonObject& record) const;
  // Removes the persisted password of `record` (type "winapi") from the
  // stores that may hold it; Ok when it is in none of them any more, and for
  // records without such a password. Each failure is logged.
  ReturnCode removeStoredPassword(const QJsonObject& record);
  // Under the lock: removes the temporary copies of the folder's files that
  // writers killed halfway left behind.
  void removeStaleCopies() const;

  // Every view handed out, declared first so that it goes last. A kept view is
  // shared with other threads, and Qt counts the references of the JSON
  // copies a call takes of it inside libQt5Core, where ThreadSanitizer
  // cannot see them; held here, those copies are gone before this thread's
  // last reference to the view, whose count the sanitizer does see.
  mutable std::vector<std::shared_ptr<const AccountView>> handedOut_;
  QString folderPath_;
  QString filePath_;
  FileLock lock_;
  int lockDepth_ = 0;
  bool folderRefused_ = false;
  Reads reads_;
  // The document as last read or written, while it may serve reads.
  mutable std::shared_ptr<const AccountView> snapshot_;
};

}  // namespace zarn
