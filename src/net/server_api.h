// The REST client layer between the workflow steps and the transport: builds
// every endpoint URL from the web API definition, authorizes requests with the
// call user's bearer token, and keeps the text of the last successful reply.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "config/configuration_set.h"
#include "core/arg_ids.h"
#include "core/return_code.h"
#include "net/reply_text.h"
#include "net/url_encoding.h"
#include "net/web_api_definition.h"

namespace zarn {

class AccountStore;
class Communicator;
class HttpRequest;
class IoArgumentSet;
class RequestSpec;

enum class AuthMethod : int { Bearer = 1 };

class ServerApi {
 public:
  ServerApi();
  ~ServerApi();
  ServerApi(const ServerApi&) = delete;
  ServerApi& operator=(const ServerApi&) = delete;

  // Wiring by the runner. None of the pointers is owned.
  ReturnCode setArgumentSet(IoArgumentSet* arguments);
  ReturnCode setCommunicator(Communicator* communicator);  // null: InternalError
  void setAccountStore(AccountStore* accounts);
  // Loads WEB_API_DEF; a failed load is only logged and leaves an empty
  // definition.
  void loadDefinition(const QString& path);

  bool hasCommunicator() const { return communicator_ != nullptr; }
  const QString& lastResponse() const { return lastResponse_.text(); }
  // A query's reply as its bytes, and as Qt's indented JSON when that could
  // be written straight from them (empty arrays otherwise, and after the
  // other requests).
  const QByteArray& lastResponseBytes() const { return lastResponse_.bytes(); }
  const QByteArray& lastIndentedResponse() const { return lastResponse_.indented(); }
  // A query's reply parsed (a null document after the other requests, and
  // for a reply that does not parse); parsed when first asked for.
  const QJsonDocument& lastDocument() const;

  // Endpoint queries of the signing server. On Ok the reply is in
  // lastResponse() unless said otherwise.
  ReturnCode queryIdentity();
  ReturnCode queryPermissions();
  // Does not store the reply; *isGeneric is left alone on failure.
  ReturnCode queryUserIsGeneric(const QString& userName, bool* isGeneric);
  ReturnCode queryRequestList();
  ReturnCode queryRequestById();
  ReturnCode querySignOperation(const QString& guid, SignOperationRecord* record);
  ReturnCode queryProjects(const QList<ArgNameId>& ids, QList<ProjectMatch>* matches);
  ReturnCode querySignOperations(const QList<ArgNameId>& ids, QList<SignOperationRecord>* records,
                                 const QString& projectGuid);
  ReturnCode queryPublicKey(const QList<ArgNameId>& ids, const QString& projectGuid);
  // The sign request of the identified sign operation, with the hash or the
  // payload and the host metadata.
  ReturnCode postSignRequest();

  // The token request. `password` is wiped (left empty) once the
  // credentials are encoded. On Ok the token reply is in lastResponse();
  // the caller wipes it with wipeLastResponse() once the token is stored.
  ReturnCode requestToken(const QString& userName, QString& password);
  // Overwrites and empties lastResponse(): it may hold a token reply.
  void wipeLastResponse();

  // lastResponse() is non-empty and parses as JSON.
  bool hasValidResponse(bool logIfEmpty) const;

 private:
  ReturnCode query(const QUrl& relativeUrl);
  ReturnCode queryResults(const QUrl& relativeUrl, QJsonArray* out, const QString& member);
  ReturnCode buildTagQuery(const QList<ArgNameId>& ids, QueryItems* query) const;
  // A search of the collection at `pathId` by the caller's tags, narrowed by
  // `narrowing` and limited the server's way: the "results" of the reply,
  // checked one by one by the caller.
  ReturnCode searchResults(const char* pathId, const QList<ArgNameId>& ids,
                           const QueryItems& narrowing, QJsonArray* results);
  void applyRequestFilter(QueryItems* query) const;
  ReturnCode callServer(AuthMethod method, HttpRequest& request, const RequestSpec& requestSpec,
                        QString* reply, bool retry);
  ReturnCode setBearerAuthorization(HttpRequest& request);
  // Fetches a token with the user's persisted password and stores it: Ok,
  // AuthenticationNeeded (no persisted password), InternalError (the
  // password could not be read), the token request's code,
  // InvalidServerResponse (a reply that is not JSON) or the store's code.
  ReturnCode renewToken();
  ReturnCode encodeBasicCredentials(const QString& userName, QString& password,
                                    QByteArray* out) const;
  // Where a value that becomes a path segment came from: it decides the code
  // of a refusal.
  enum class ValueSource { Caller, Server };
  // "./" + path + "/" + the segment, percent-encoded as one path segment.
  // A segment that cannot stand on its own ("", "." or "..") is refused
  // before anything is sent: ValidationFailed for the caller's value,
  // InvalidServerResponse for one the server returned.
  ReturnCode endpointUrl(const char* pathId, const QString& segment, ValueSource source,
                         QUrl* url) const;
  // "./" + path.
  QUrl endpointUrl(const char* pathId) const;
  // Sets the query of `url` to the items, encoded the library's way.
  static void setQuery(QUrl* url, const QueryItems& items);
  QString lookupPath(const char* id) const;
  QString lookupKey(const char* id) const;
  QString lookupValue(const char* id) const;
  // The definition's text, or "" with a warning (once per call and entry)
  // that names WEB_API_DEF and joins a failed call's error detail: a request
  // to a base URL that the server answers with 404 is then explained.
  QString lookup(const char* kind, const char* id) const;
  // The string value of a configuration key; "" before the argument set or
  // its configuration is wired.
  QString configText(ConfigKey key) const;
  // A setting beside the eight keys (ConfigurationSet::option); "" before
  // the configuration is wired.
  QString configOption(const char* name) const;
  const QString& userName() const;
  // The relative URL resolved against the base URL, both parsed tolerantly.
  static QUrl resolve(const QString& baseUrl, const QString& relativeUrl);

  ReplyText lastResponse_;
  // A query's reply as parsed, for the query's own reader; empty after any
  // other reply (a token reply is never kept) and until lastDocument()
  // parses a reply that needed no parsing to be checked.
  mutable QJsonDocument lastQueryDocument_;
  IoArgumentSet* arguments_ = nullptr;
  Communicator* communicator_ = nullptr;
  AccountStore* accounts_ = nullptr;
  WebApiDefinition definition_;
  mutable bool warnedNoDefinition_ = false;
  mutable QStringList warnedEntries_;
};

}  // namespace zarn
