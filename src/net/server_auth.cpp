// Server authentication: the token request with basic credentials, the
// bearer header, and one token renewal after the signing server refused a
// token.

#include "accounts/account_store.h"
#include "core/constants.h"
#include "core/wipe.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "net/communicator.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/server_api.h"

namespace zarn {

namespace {

bool isLookupFailure(const QString& value) { return value == QLatin1String(kInternalErrorString); }

// The header value is built in one buffer and wiped after it was copied
// into the request.
void setAuthorizationHeader(HttpRequest& request, const char* scheme,
                            const QByteArray& credential) {
  QByteArray value = QByteArray(scheme) + ' ' + credential;
  request.setRawHeader(QByteArrayLiteral("Authorization"), value);
  wipe(value);
}

}  // namespace

ReturnCode ServerApi::encodeBasicCredentials(const QString& user, QString& password,
                                             QByteArray* out) const {
  if (user.isEmpty() || password.isEmpty()) {
    ZLOG_ERROR() << "Username or password not provided unable to authenticate user";
    return AccountError;
  }
  QByteArray plain = user.toUtf8() + ':' + password.toUtf8();
  wipe(*out);
  *out = plain.toBase64();
  wipe(plain);
  wipe(password);
  return Ok;
}

ReturnCode ServerApi::requestToken(const QString& user, QString& password) {
  if (user.isEmpty() || password.isEmpty()) {
    ZLOG_ERROR() << "Username or password not provided unable to authenticate user";
    return AccountError;
  }
  if (communicator_ == nullptr) {
    ZLOG_ERROR() << "Invalid communicator inputs";
    wipe(password);
    return InternalError;
  }
  QByteArray credentials;
  ZARN_RETURN_IF_FAILED(encodeBasicCredentials(user, password, &credentials));

  const QString url = QStringLiteral("./") + configText(ConfigKey::AuthApiVer) + QLatin1Char('/') +
                      lookupPath("P7") + QLatin1Char('/') + lookupPath("P5");
  RequestSpec requestSpec(url, QStringLiteral("POST"));
  requestSpec.addFormField(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
  requestSpec.addFormField(QStringLiteral("scope"), QStringLiteral("none"));
  requestSpec.setContentKind(ContentKind::Form);
  requestSpec.setSecretReply();

  HttpRequest request(resolve(configText(ConfigKey::AuthServerUrl), requestSpec.url()));
  setAuthorizationHeader(request, "Basic", credentials);
  wipe(credentials);
  request.setRawHeader(QByteArrayLiteral("Origin"), configText(ConfigKey::Origin).toUtf8());

  QString reply;
  const ReturnCode result = communicator_->sendRequest(&request, &requestSpec, &reply);
  // The header held the credentials; the request object is dropped here.
  if (result == Ok) {
    lastResponse_ = reply;
    lastQueryDocument_ = QJsonDocument();
  }
  wipe(reply);
  return result;
}

void ServerApi::wipeLastResponse() {
  wipe(lastResponse_);
  lastQueryDocument_ = QJsonDocument();
}

ReturnCode ServerApi::renewToken() {
  QString password = accounts_->persistedPassword(userName());
  if (isLookupFailure(password)) {
    ZLOG_ERROR() << "Could not fetch the persisted password for user" << userName();
    return InternalError;
  }
  if (password.isEmpty()) {
    ZLOG_INFO() << "No password available for user. Auth needed." << userName();
    return AuthenticationNeeded;
  }
  ZLOG_DEBUG() << "Password OK, fetching a new token";
  const ReturnCode result = requestToken(userName(), password);
  wipe(password);
  if (result != Ok) {
    ZLOG_ERROR() << "Could not fetch auth token for user" << userName();
    return result;
  }
  if (!hasValidResponse(false)) {
    wipeLastResponse();
    ZLOG_ERROR() << "Could not parse server response.";
    return InvalidServerResponse;
  }
  const ReturnCode stored = accounts_->storeTokenData(userName(), lastResponse_);
  wipeLastResponse();
  return stored;
}

ReturnCode ServerApi::setBearerAuthorization(HttpRequest& request) {
  if (accounts_ == nullptr) {
    ZLOG_ERROR() << "Error when fetching account details for user" << userName();
    return AccountStorageCorrupted;
  }
  QString token = accounts_->accessToken(userName());
  if (isLookupFailure(token)) {
    return AccountStorageCorrupted;
  }
  if (token.isEmpty()) {
    ZARN_RETURN_IF_FAILED(renewToken());
    token = accounts_->accessToken(userName());
    if (isLookupFailure(token)) {
      return AccountStorageCorrupted;
    }
  }
  QByteArray tokenBytes = token.toUtf8();
  setAuthorizationHeader(request, "Bearer", tokenBytes);
  wipe(tokenBytes);
  wipe(token);
  return Ok;
}

ReturnCode ServerApi::callServer(AuthMethod method, HttpRequest& request,
                                 const RequestSpec& requestSpec, QString* reply, bool retry) {
  reply->clear();
  if (method != AuthMethod::Bearer) {
    ZLOG_ERROR() << "Unknown auth method";
    return InternalError;
  }
  if (communicator_ == nullptr) {
    ZLOG_ERROR() << "Invalid communicator inputs";
    return InternalError;
  }
  ZARN_RETURN_IF_FAILED(setBearerAuthorization(request));
  const ReturnCode sent = communicator_->sendRequest(&request, &requestSpec, reply);
  if (sent != AuthenticationNeeded || !retry) {
    return sent;
  }

  ZLOG_DEBUG() << "Auth needed (oAuth)";
  ZLOG_DEBUG() << "Checking if user" << userName() << "has persisted password";
  const ReturnCode renewed = renewToken();
  if (renewed != Ok) {
    // An unreadable token reply and an authentication server that is out
    // of reach are told as what they are; any other failure of the renewal
    // leaves the refused token's answer: a login is needed.
    const bool outage =
        renewed == CommunicationError && log::notedFailureKind() == FailureKind::Transient;
    return renewed == InvalidServerResponse || outage ? renewed : AuthenticationNeeded;
  }
  ZLOG_DEBUG() << "New bearer token set. Trying to call the server again.";
  // The second attempt's own outcome: a 503 then is an outage, not a
  // refused login.
  return callServer(method, request, requestSpec, reply, false);
}

}  // namespace zarn
