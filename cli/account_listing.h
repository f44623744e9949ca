// The local accounts as the library lists them, read by the command to name
// the remedy when an account is missing or none is the default.
#pragma once

#include <QJsonArray>
#include <QString>

namespace zarn::cli {

class AccountListing {
 public:
  // False when the library could not list the accounts (a damaged store):
  // the command then gives no advice of its own and the library's code
  // speaks for itself.
  bool load();

  bool isEmpty() const { return accounts_.isEmpty(); }
  bool knows(const QString& name) const;
  // "" when no account is the default.
  QString defaultName() const;

 private:
  QJsonArray accounts_;
};

// "account carol is not known: run `zarn account add carol`"
QString unknownAccountAdvice(const QString& name);

// What to do when a server call found no account to use, or "" when the
// listing shows that was not the cause.
QString noDefaultAccountAdvice();

}  // namespace zarn::cli
