// What the library keeps of a token reply of the authentication server: the
// access token and its type, both checked, and nothing else. Whatever else a
// reply carries (a refresh token, nested objects, megabytes of it) never
// reaches the account container, so one odd reply cannot make the container
// unreadable or large.
#pragma once

#include <QJsonObject>
#include <QString>

#include "core/return_code.h"

namespace zarn {

// Longer tokens are refused: twice what common servers take in one header
// line.
inline constexpr int kMaxAccessTokenLength = 16384;

// A token that can stand in "Authorization: Bearer ..." as it is: the
// b64token characters of RFC 6750 ([A-Za-z0-9-._~+/]+ followed by any "="),
// at most kMaxAccessTokenLength of them. Nothing else can end the header
// line or add one.
bool isBearerToken(const QString& token);

// The record of a token reply: {"access_token": ..., "token_type": "Bearer"}.
// GeneralError for text that is not JSON ("Invalid token data." with the
// parser's words) or not an object ("Token data is not a Json object");
// AccountStorageCorrupted ("Invalid token data content") when "token_type"
// is not "Bearer" or "access_token" is not a bearer token. One error line
// each; the token is never logged.
ReturnCode tokenRecordFromReply(const QString& reply, QJsonObject* record);

}  // namespace zarn
