/*
 * Checks a token request step by step and answers it with a bearer token. handleAuth() goes
 * through path, method, content type, grant and credentials in that order and returns at the first
 * failure, so the status names the first thing that did not fit. User data and token lifetime come
 * from context.data, the token itself from context.tokens.
 */
#include "auth_routes.h"

#include <openssl/crypto.h>

namespace zarn::devserver {

namespace {

// The sizes are compared first because CRYPTO_memcmp() reads the same number of bytes from both
// sides. Its running time does not depend on where they differ.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
  return a.size() == b.size() &&
         CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

}  // namespace

Reply handleAuth(ServerContext& context, const httplib::Request& request, Target target) {
  const QString tokenPath = context.authBase + context.authApiVersion + QLatin1Char('/') +
                            context.api.path("P7") + QLatin1Char('/') + context.api.path("P5");
  if (target.rawPath != tokenPath) return errorReply(404, QStringLiteral("No such endpoint"));
  if (request.method != "POST") return errorReply(405, QStringLiteral("Method not allowed"));
  // A prefix test, so that a parameter such as "; charset=UTF-8" may follow.
  if (!headerValue(request, "Content-Type")
           .startsWith(QLatin1String("application/x-www-form-urlencoded")))
    return errorReply(415, QStringLiteral("The token request must be form-encoded"));
  const QUrlQuery form(QString::fromUtf8(bodyBytes(request)));
  if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) !=
      QLatin1String("client_credentials"))
    return errorReply(400, QStringLiteral("grant_type must be client_credentials"));

  const QString authorization = headerValue(request, "Authorization");
  if (!authorization.startsWith(QLatin1String("Basic ")))
    return errorReply(401, QStringLiteral("Basic credentials are required"));
  // mid(6) drops "Basic " with its space. The abort option makes a stray character fail the
  // decoding instead of being skipped.
  const auto decoded = QByteArray::fromBase64Encoding(authorization.mid(6).trimmed().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // -1 stands for undecodable text as well as for a missing colon. The first colon separates, so
  // "ann:a:b" means user "ann" with password "a:b".
  const int colon = decoded ? decoded.decoded.indexOf(':') : -1;
  if (colon < 0) return errorReply(401, QStringLiteral("Malformed basic credentials"));
  const QString name = QString::fromUtf8(decoded.decoded.left(colon));
  const QByteArray password = decoded.decoded.mid(colon + 1);

  // One snapshot serves the user lookup and the lifetime, and expires_in repeats the lifetime
  // given to issue().
  const auto data = context.data.snapshot();
  const User* user = data->user(name);
  // One answer for an unknown user and a wrong password: the reply must not
  // tell which user names exist.
  if (user == nullptr || !sameSecret(user->password.toUtf8(), password))
    return errorReply(401, QStringLiteral("Invalid user name or password"));

  const QString token = context.tokens.issue(user->name, data->tokenLifetimeSeconds);
  if (token.isEmpty()) return errorReply(500, QStringLiteral("No token could be made"));
  return jsonReply(200, {{QStringLiteral("access_token"), token},
                         {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                         {QStringLiteral("expires_in"), data->tokenLifetimeSeconds},
                         {QStringLiteral("scope"), form.queryItemValue(QStringLiteral("scope"))}});
}

}  // namespace zarn::devserver
