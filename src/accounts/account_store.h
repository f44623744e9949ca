// What server authentication needs of the local account store: the stored
// token of a user, the user's persisted password, and storing a new token.
// AccountContainer is the real one; tests may put an in-memory one in its
// place.
#pragma once

#include <QString>

#include "core/return_code.h"

namespace zarn {

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  // The access token, "" when none is stored, or "ZARN INTERNAL ERROR STRING"
  // when the store cannot be read.
  virtual QString accessToken(const QString& userName) = 0;
  // The password, "" when none is persisted, or "ZARN INTERNAL ERROR STRING".
  // The caller wipes the returned text after use.
  virtual QString persistedPassword(const QString& userName) = 0;
  // Validates the token reply ("access_token", "token_type" "Bearer") and
  // keeps it in the user's record.
  virtual ReturnCode storeTokenData(const QString& userName, const QString& tokenResponse) = 0;
};

}  // namespace zarn
