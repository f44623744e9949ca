#include "account_listing.h"

#include <zarn.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "library_call.h"

namespace zarn::cli {

bool AccountListing::load() {
  LibraryText listing;
  int code = 0;
  if (zarn_list_accounts(listing.receive(), &code) != 0) {
    return false;
  }
  // No text at all means no accounts.
  accounts_ =
      QJsonDocument::fromJson(listing.bytes()).object().value(QLatin1String("accounts")).toArray();
  return true;
}

bool AccountListing::knows(const QString& name) const {
  for (const QJsonValue& entry : accounts_) {
    if (entry.toObject().value(QLatin1String("username")).toString() == name) {
      return true;
    }
  }
  return false;
}

QString AccountListing::defaultName() const {
  for (const QJsonValue& entry : accounts_) {
    const QJsonObject account = entry.toObject();
    if (account.value(QLatin1String("default")).toBool()) {
      return account.value(QLatin1String("username")).toString();
    }
  }
  return QString();
}

QString unknownAccountAdvice(const QString& name) {
  return QStringLiteral("account %1 is not known: run `zarn account add %1`").arg(name);
}

QString noDefaultAccountAdvice() {
  AccountListing accounts;
  if (!accounts.load() || !accounts.defaultName().isEmpty()) {
    return QString();
  }
  if (accounts.isEmpty()) {
    return QStringLiteral(
        "no account yet: run `zarn account add NAME` (the first one becomes the default), "
        "then `zarn account login NAME`");
  }
  return QStringLiteral(
      "no default account: run `zarn account default NAME`, or name one with --account NAME");
}

}  // namespace zarn::cli
