#include "accounts/token_record.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include "core/wipe.h"
#include "logging/log.h"

namespace zarn {

namespace {

constexpr char kAccessToken[] = "access_token";
constexpr char kTokenType[] = "token_type";
constexpr char kBearer[] = "Bearer";

}  // namespace

bool isBearerToken(const QString& token) {
  // One per thread: a shared expression takes a lock of Qt's at every
  // match, which another thread may hold at a fork() for good.
  thread_local const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._~+/-]+=*")));
  return !token.isEmpty() && token.size() <= kMaxAccessTokenLength &&
         pattern.match(token).hasMatch();
}

ReturnCode tokenRecordFromReply(const QString& reply, QJsonObject* record) {
  QJsonParseError parseError{};
  QByteArray utf8 = reply.toUtf8();
  const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
  wipe(utf8);
  if (parseError.error != QJsonParseError::NoError) {
    ZLOG_ERROR() << "Invalid token data." << parseError.errorString();
    return GeneralError;
  }
  if (!document.isObject()) {
    ZLOG_ERROR() << "Token data is not a Json object";
    return GeneralError;
  }
  const QJsonObject token = document.object();
  if (!token.contains(QLatin1String(kAccessToken)) ||
      token.value(QLatin1String(kTokenType)).toString(QStringLiteral("unknown")) !=
          QLatin1String(kBearer)) {
    ZLOG_ERROR() << "Invalid token data content";
    return AccountStorageCorrupted;
  }
  const QJsonValue accessToken = token.value(QLatin1String(kAccessToken));
  if (!accessToken.isString() || !isBearerToken(accessToken.toString())) {
    ZLOG_ERROR() << "Invalid token data content: the access token is not a string of at most"
                 << kMaxAccessTokenLength << "bearer token characters (A-Z a-z 0-9 - . _ ~ + / =)";
    return AccountStorageCorrupted;
  }
  *record = QJsonObject{{QLatin1String(kAccessToken), accessToken},
                        {QLatin1String(kTokenType), QLatin1String(kBearer)}};
  return Ok;
}

}  // namespace zarn
