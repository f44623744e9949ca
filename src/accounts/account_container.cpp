#include "accounts/account_container.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <ctime>

#include "accounts/account_change_scope.h"
#include "accounts/account_record.h"
#include "config/configuration_set.h"
#include "config/validation.h"
#include "core/call_options.h"
#include "core/constants.h"
#include "core/io_argument_set.h"
#include "core/wipe.h"
#include "logging/environment.h"
#include "logging/local_time.h"
#include "logging/log.h"
#include "platform/data_protection.h"
#include "platform/private_file.h"
#include "platform/user_folder.h"

namespace zarn {

namespace {

QString now() {
  // As QDateTime writes local time, through the fork-safe local time.
  std::tm local{};
  char text[32];
  if (!localTimeOf(std::time(nullptr), &local) ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  }
  return QString::fromLatin1(text);
}

QString userNameOf(const QJsonValue& element) {
  return element.toObject().value(QLatin1String(kRecordUserName)).toString();
}

}  // namespace

AccountContainer::AccountContainer(Reads reads)
    : folderPath_(zarnFolderPath()),
      filePath_(folderPath_ + QDir::separator() + QLatin1String(kAccountsFileName)),
      lock_(filePath_ + QStringLiteral(".lock")),
      reads_(reads) {
  const int folderError = ensureZarnFolder(folderPath_);
  if (folderIsRefused(folderError)) {
    folderRefused_ = true;
    return;
  }
  if (folderError != 0) {
    ZLOG_ERROR() << "Cannot create folder for credentials container";
  }
  // A link or anything else in place of the file is not "missing": it is
  // left alone, and reading it reports why.
  struct stat seen {};
  const auto lookAt = [this, &seen] {
    return ::lstat(QFile::encodeName(filePath_).constData(), &seen) == 0 ? 0 : errno;
  };
  const auto missingOrEmpty = [&seen](int error) {
    return error != 0 ? error == ENOENT : S_ISREG(seen.st_mode) && seen.st_size == 0;
  };
  int looked = lookAt();
  if (missingOrEmpty(looked)) {
    // Checked again under the lock: another process may have created the
    // container, and added accounts to it, in the meantime.
    ChangeScope change(*this);
    if (change.locked() && missingOrEmpty(lookAt())) {
      writeContainer(QJsonObject{{QLatin1String(kAccountsRootKey), QJsonArray()}});
    }
    looked = -1;  // what was seen may no longer be the file
  }
  restrictToOwner(filePath_, looked == 0 ? &seen : nullptr);
}

void AccountContainer::removeStaleCopies() const {
  // Copies of the container are written only under this lock, so every one
  // found now is stale. The credential store's and the key's are written
  // under other locks, or none: they are left for a minute, far longer
  // than any write takes.
  constexpr qint64 kOtherWritersMs = 60000;
  zarn::removeStaleCopies(filePath_, 0);
  zarn::removeStaleCopies(folderPath_ + QStringLiteral("/.secrets"), kOtherWritersMs);
  zarn::removeStaleCopies(folderPath_ + QStringLiteral("/user.key"), kOtherWritersMs);
}

QJsonObject AccountContainer::readContainer() const {
  const std::shared_ptr<const AccountView> current = view();
  return current ? current->root : QJsonObject();
}

std::shared_ptr<const AccountView> AccountContainer::handOut(
    std::shared_ptr<const AccountView> view) const {
  if (handedOut_.empty() || handedOut_.back() != view) {
    handedOut_.push_back(view);
  }
  return view;
}

std::shared_ptr<const AccountView> AccountContainer::view() const {
  if (folderRefused_) {
    return nullptr;
  }
  if (snapshot_) {
    return handOut(snapshot_);
  }
  std::shared_ptr<const AccountView> current;
  // Outside a change, a file unchanged since this process read or wrote it
  // holds what was kept of it. Inside one, the file itself is read: it was
  // last looked at before the lock was taken.
  struct stat info {};
  const bool stamped = ::lstat(QFile::encodeName(filePath_).constData(), &info) == 0 &&
                       S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
  if (stamped && lockDepth_ == 0) {
    current = keptAccountView(filePath_, info);
  }
  if (!current) {
    current = readFile();
    if (!current) {
      return nullptr;
    }
    // Stamped before the read: should the file change meanwhile, the stamp
    // is the old file's and the next look reads the new one.
    if (stamped) {
      keepAccountView(filePath_, info, current);
    }
  }
  if (lockDepth_ > 0 || reads_ == Reads::OncePerCall) {
    snapshot_ = current;
  }
  return handOut(current);
}

std::shared_ptr<const AccountView> AccountContainer::readFile() const {
  QByteArray sealed;
  if (readInputFile(filePath_, sealed, FileTrust::OwnPrivateFile) != Ok) {
    return nullptr;
  }
  QByteArray plain;
  if (unprotectData(sealed, plain) != Ok) {
    ZLOG_ERROR() << "Cannot read credentials";
    return nullptr;
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(plain, &parseError);
  wipe(plain);
  if (parseError.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << "Invalid account container file." << parseError.errorString();
    return nullptr;
  }
  if (!document.isObject()) {
    ZLOG_ERROR() << "Invalid account container file.";
    return nullptr;
  }
  return AccountView::of(document.object());
}

ReturnCode AccountContainer::writeContainer(const QJsonObject& root) {
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  QByteArray plain = QJsonDocument(root).toJson(QJsonDocument::Indented);
  // Qt writes documents that its parser refuses (nested beyond its depth
  // limit): such a file would fail every later call, a new login included,
  // until it was deleted with every account. Only what reads back as the
  // same document replaces the file.
  QJsonParseError parseError{};
  const QJsonDocument readBack = QJsonDocument::fromJson(plain, &parseError);
  if (parseError.error != QJsonParseError::NoError || !readBack.isObject() ||
      readBack.object() != root) {
    wipe(plain);
    ZLOG_ERROR() << "The new local account storage would not read back; it is not written"
                 << parseError.errorString();
    return GeneralError;
  }
  QByteArray sealed;
  const ReturnCode protectedResult = protectData(plain, sealed);
  if (protectedResult != Ok) {
    wipe(plain);
    ZLOG_ERROR() << "unable to write to local account storage";
    return GeneralError;
  }
  // The sealed bytes too: a backend that seals what it cannot open again
  // would lose every account on the next read.
  QByteArray opened;
  const bool opens = unprotectData(sealed, opened) == Ok && opened == plain;
  wipe(opened);
  wipe(plain);
  if (!opens) {
    ZLOG_ERROR() << "The new local account storage would not read back; it is not written";
    return GeneralError;
  }
  // The new contents go to a temporary file that replaces the container only
  // once it is complete, so a full disk or a crash keeps every account and
  // a reader never sees a part.
  // Whatever happens to the file now, what was read before may no longer
  // be what it holds.
  snapshot_.reset();
  const int error = replaceOwnFile(filePath_, sealed);
  if (error == ELOOP || error == kNotARegularFile || error == kOwnedByAnotherUser) {
    ZLOG_ERROR() << "Could not open local account storage" << filePath_
                 << fileErrorText(error).toUtf8().constData();
    return GeneralError;
  }
  if (error != 0) {
    ZLOG_ERROR() << "Could not write local account storage" << filePath_
                 << fileErrorText(error).toUtf8().constData();
    return GeneralError;
  }
  // From the document read back, not from the caller's: its JSON is then
  // shared with no copy outside the view.
  snapshot_ = handOut(AccountView::of(readBack.object()));
  // Still under the lock: nobody else has replaced the file since.
  struct stat info {};
  if (::lstat(QFile::encodeName(filePath_).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
    keepAccountView(filePath_, info, snapshot_);
  }
  return Ok;
}

QJsonValue AccountContainer::listFrom(const QJsonObject& root) {
  if (root.isEmpty()) {
    return QJsonValue();
  }
  const QJsonValue list = root.value(QLatin1String(kAccountsRootKey));
  if (!list.isArray()) {
    ZLOG_ERROR() << "Corrupted account container file";
    return QJsonValue();
  }
  return list;
}

QJsonValue AccountContainer::accountList() const { return listFrom(readContainer()); }

ReturnCode AccountContainer::readAccountsForChange(QJsonObject* root, QJsonArray* accounts) const {
  *root = readContainer();
  if (root->isEmpty()) {
    return GeneralError;
  }
  const QJsonValue list = listFrom(*root);
  if (!list.isArray()) {
    ZLOG_ERROR() << "Could not fetch existing accounts";
    return GeneralError;
  }
  *accounts = list.toArray();
  return Ok;
}

AccountLookup AccountContainer::findAccount(const QString& userName) const {
  const std::shared_ptr<const AccountView> current = view();
  if (!current) {
    return {AccountLookup::Outcome::Corrupted, {}};
  }
  if (!current->listIsArray) {
    listFrom(current->root);  // says why
    return {AccountLookup::Outcome::Corrupted, {}};
  }
  // As a walk in array order would: the first record of that name, unless
  // an element without a name comes before it.
  const auto found = current->positions.constFind(userName);
  if (found != current->positions.constEnd()) {
    return {AccountLookup::Outcome::Found, current->accounts.at(found.value()).toObject()};
  }
  if (current->firstWithoutName >= 0) {
    ZLOG_ERROR() << "Corrupted account container file";
    return {AccountLookup::Outcome::Corrupted, {}};
  }
  return {AccountLookup::Outcome::NotFound, {}};
}

QString AccountContainer::defaultAccountName() const {
  const std::shared_ptr<const AccountView> current = view();
  if (!current || !current->listIsArray) {
    if (current) {
      listFrom(current->root);
    }
    ZLOG_ERROR() << "Corrupted account container file";
    return QLatin1String(kInternalErrorString);
  }
  if (current->defaultPosition >= 0) {
    const QJsonValue name = current->accounts.at(current->defaultPosition)
                                .toObject()
                                .value(QLatin1String(kRecordUserName));
    ZLOG_DEBUG() << "Found default account named" << name.toString();
    return name.isString() ? name.toString() : QLatin1String(kInternalErrorString);
  }
  if (current->firstNonObject >= 0) {
    ZLOG_ERROR() << "Corrupted account container file";
    return QLatin1String(kInternalErrorString);
  }
  return QString();
}

ReturnCode AccountContainer::updateAccount(QJsonObject record) { return updateAccounts({record}); }

ReturnCode AccountContainer::updateAccounts(const QList<QJsonObject>& records) {
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  QJsonObject root;
  QJsonArray accounts;
  ZARN_RETURN_IF_FAILED(readAccountsForChange(&root, &accounts));
  const QString stamp = now();
  for (QJsonObject record : records) {
    record.insert(QLatin1String(kRecordLastEdit), stamp);
    const QJsonValue name = record.value(QLatin1String(kRecordUserName));
    for (int i = accounts.size() - 1; i >= 0; --i) {
      const QJsonValue other = accounts.at(i).toObject().value(QLatin1String(kRecordUserName));
      if (other.isString() && other == name) {
        ZLOG_DEBUG() << "Updating data for user" << other.toString();
        accounts.removeAt(i);
      }
    }
    accounts.append(record);
  }
  ZLOG_DEBUG() << "Size of the new account array is" << accounts.size();
  root.insert(QLatin1String(kAccountsRootKey), accounts);
  return writeContainer(root);
}

ReturnCode AccountContainer::addAccount(const QString& userName) {
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  const AccountLookup existing = findAccount(userName);
  if (existing.outcome == AccountLookup::Outcome::Found) {
    ZLOG_ERROR() << "Account" << userName << "already exists!";
    return UserAlreadyExists;
  }
  if (existing.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Could not check container for existing accounts";
    return AccountStorageCorrupted;
  }
  const QJsonObject record{
      {QLatin1String(kRecordUserName), userName},
      {QLatin1String(kRecordDefault), false},
      {QLatin1String(kRecordCreated), now()},
      {QLatin1String(kRecordPasswordProperties),
       QJsonObject{{QLatin1String(kPasswordIsPersisted), false}}},
      {QLatin1String(kRecordLastEdit), QJsonValue()},
      {QLatin1String(kRecordAuth), QJsonValue()},
  };
  return updateAccount(record);
}

ReturnCode AccountContainer::removeAccount(const QString& userName) {
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  QJsonObject root;
  QJsonArray accounts;
  ZARN_RETURN_IF_FAILED(readAccountsForChange(&root, &accounts));
  for (int i = 0; i < accounts.size(); ++i) {
    const QJsonValue name = accounts.at(i).toObject().value(QLatin1String(kRecordUserName));
    if (name.isString() && name.toString() == userName) {
      ZLOG_DEBUG() << "Found match for user" << userName;
      const QJsonObject removed = accounts.at(i).toObject();
      accounts.removeAt(i);
      root.insert(QLatin1String(kAccountsRootKey), accounts);
      ZARN_RETURN_IF_FAILED(writeContainer(root));
      // Still under the lock: a new account of the same name cannot persist
      // a password in between and lose it here.
      if (removeStoredPassword(removed) != Ok) {
        ZLOG_ERROR() << "The persisted password of the removed account" << userName
                     << "could not be removed from the credential store";
      }
      return Ok;
    }
  }
  return UserNotFound;
}

ReturnCode AccountContainer::setDefaultAccount(const QString& userName) {
  ChangeScope change(*this);
  ZARN_RETURN_IF_FAILED(change.result());
  const AccountLookup chosen = findAccount(userName);
  if (chosen.outcome == AccountLookup::Outcome::NotFound) {
    return UserNotFound;
  }
  if (chosen.outcome == AccountLookup::Outcome::Corrupted) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName;
    return AccountStorageCorrupted;
  }
  const QString previous = defaultAccountName();
  if (previous == QLatin1String(kInternalErrorString)) {
    return AccountStorageCorrupted;
  }
  if (previous == userName) {
    ZLOG_DEBUG() << userName << "is already the default. Do nothing.";
    return Ok;
  }
  // Both records change in one write: a failure leaves the old default.
  QList<QJsonObject> changed;
  if (!previous.isEmpty()) {
    ZLOG_DEBUG() << "Previous default was" << previous;
    const AccountLookup old = findAccount(previous);
    if (old.outcome == AccountLookup::Outcome::NotFound) {
      return UserNotFound;
    }
    if (old.outcome == AccountLookup::Outcome::Corrupted) {
      ZLOG_ERROR() << "Error when fetching account details for user" << previous;
      return AccountStorageCorrupted;
    }
    QJsonObject demoted = old.record;
    demoted.insert(QLatin1String(kRecordDefault), false);
    changed.append(demoted);
  }
  QJsonObject promoted = chosen.record;
  promoted.insert(QLatin1String(kRecordDefault), true);
  changed.append(promoted);
  ZLOG_DEBUG() << "Setting new default" << userName;
  return updateAccounts(changed);
}

ReturnCode AccountContainer::listAccounts(QByteArray& out) const {
  ZARN_RETURN_IF_FAILED(openResult());
  const QJsonValue list = accountList();
  if (!list.isArray()) {
    ZLOG_ERROR() << "Corrupted account container file";
    return AccountStorageCorrupted;
  }
  QJsonArray listing;
  for (const QJsonValue& element : list.toArray()) {
    QJsonObject account = element.toObject();
    const QJsonValue persisted = account.value(QLatin1String(kRecordPasswordProperties))
                                     .toObject()
                                     .value(QLatin1String(kPasswordIsPersisted));
    if (!element.isObject() || userNameOf(element).isEmpty() ||
        !account.value(QLatin1String(kRecordPasswordProperties)).isObject() ||
        !persisted.isBool()) {
      ZLOG_ERROR() << "Corrupted account container file";
      return AccountStorageCorrupted;
    }
    account.remove(QLatin1String(kRecordAuth));
    account.remove(QLatin1String(kRecordPasswordProperties));
    account.insert(QLatin1String(kPasswordIsPersisted), persisted);
    listing.append(account);
  }
  out = QJsonDocument(QJsonObject{{QStringLiteral("accounts"), listing}})
            .toJson(QJsonDocument::Indented);
  return Ok;
}

ReturnCode AccountContainer::selectCallAccount(const ConfigurationSet& configuration,
                                               IoArgumentSet& arguments) {
  ZARN_RETURN_IF_FAILED(openResult());
  // The host's call options name the account of this thread's calls (a
  // module with a token per account); ZARN_ACCOUNT lets one process (a
  // pipeline step, `zarn --account`) choose its account without editing a
  // configuration file that others share.
  QString configured = callOptions().account;
  if (configured.isEmpty()) {
    configured = environmentText("ZARN_ACCOUNT");
  }
  if (configured.isEmpty()) {
    configured = configuration.text(ConfigKey::AccountName);
  }
  if (!configured.isEmpty()) {
    arguments.setAccountName(configured);
    return Ok;
  }
  const QString fallback = defaultAccountName();
  if (fallback.isEmpty() || fallback == QLatin1String(kInternalErrorString)) {
    ZLOG_ERROR() << "Could not pick default user account";
    return AccountError;
  }
  arguments.setAccountName(fallback);
  return Ok;
}

}  // namespace zarn
