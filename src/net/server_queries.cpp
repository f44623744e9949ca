// The endpoint queries of the signing server.
#include <QJsonDocument>
#include <QJsonObject>

#include "core/io_argument_set.h"
#include "logging/log.h"
#include "net/generic_account_reply.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/server_api.h"

namespace zarn {

namespace {

// A member that is missing or of another type reads as an empty string or false, so nothing fails
// here. An object with only a guid gives payloadRequired false, and buildSignRequestBody() then
// sends the hash instead of the data.
SignOperationRecord signOperationFrom(const QJsonObject& object) {
  SignOperationRecord record;
  record.guid = object.value(QStringLiteral("guid")).toString();
  record.name = object.value(QStringLiteral("name")).toString();
  record.payloadRequired = object.value(QStringLiteral("payload_required")).toBool(false);
  record.hashingAlgorithm = object.value(QStringLiteral("hashing_algorithm")).toString();
  return record;
}

}  // namespace

ReturnCode ServerApi::queryIdentity() { return query(endpointUrl("P2")); }

// Same endpoint as queryIdentity(); the one query item sets the two requests apart.
ReturnCode ServerApi::queryPermissions() {
  QUrl url = endpointUrl("P2");
  setQuery(&url, {{lookupKey("K1"), lookupValue("V2")}});
  return query(url);
}

// Goes to callServer() directly and not through query(): the answer is judged from the reply text,
// which stays in a local. A null isGeneric is allowed; the request is still sent and only the
// return code tells its outcome.
ReturnCode ServerApi::queryUserIsGeneric(const QString& user, bool* isGeneric) {
  if (user.isEmpty()) {
    ZLOG_ERROR() << "Username not provided unable to inquiry";
    return UserNotFound;
  }
  QUrl url;
  // When endpointUrl() refuses the caller's name, the method returns before anything is sent.
  ZARN_RETURN_IF_FAILED(endpointUrl("P2", user, ValueSource::Caller, &url));
  setQuery(&url, {{lookupKey("K1"), lookupValue("V9")}});
  const RequestSpec requestSpec(url.toString(), QStringLiteral("GET"));
  ZLOG_DEBUG() << "Query URL:" << requestSpec.url();
  HttpRequest request(resolve(configText(ConfigKey::SigningServerUrl), requestSpec.url()));
  QString reply;
  ZARN_RETURN_IF_FAILED(callServer(AuthMethod::Bearer, request, requestSpec, &reply, true));
  if (isGeneric != nullptr) {
    *isGeneric = replySaysGeneric(reply);
  }
  return Ok;
}

ReturnCode ServerApi::queryRequestList() {
  QUrl url = endpointUrl("P4");
  QueryItems items;
  applyRequestFilter(&items);
  if (!items.isEmpty()) {
    setQuery(&url, items);
  }
  return query(url);
}

ReturnCode ServerApi::queryRequestById() {
  // With null arguments_ the id is empty, and endpointUrl() decides what becomes of it.
  const QString id = arguments_ != nullptr ? arguments_->requestId() : QString();
  QUrl url;
  ZARN_RETURN_IF_FAILED(endpointUrl("P4", id, ValueSource::Caller, &url));
  return query(url);
}

ReturnCode ServerApi::querySignOperation(const QString& guid, SignOperationRecord* record) {
  QUrl url;
  ZARN_RETURN_IF_FAILED(endpointUrl("P1", guid, ValueSource::Caller, &url));
  ZARN_RETURN_IF_FAILED(query(url));
  // query() must have succeeded first, as lastDocument() is the reply it left. A reply with an
  // array at the top level is refused even if record is null.
  const QJsonDocument& document = lastDocument();
  if (!document.isObject()) {
    ZLOG_ERROR() << "Response is not a valid Json object";
    return InvalidServerResponse;
  }
  if (record != nullptr) {
    *record = signOperationFrom(document.object());
  }
  return Ok;
}

// Shared by the project and sign operation searches. The items go in a fixed order: tags from ids,
// the caller's narrowing, then the K5 item common to both. If the tags cannot be built, no request
// is made.
ReturnCode ServerApi::searchResults(const char* pathId, const QList<ArgNameId>& ids,
                                    const QueryItems& narrowing, QJsonArray* results) {
  QUrl url = endpointUrl(pathId);
  QueryItems items;
  ZARN_RETURN_IF_FAILED(buildTagQuery(ids, &items));
  items.append(narrowing);
  items.append({lookupKey("K5"), lookupValue("V7")});
  setQuery(&url, items);
  return queryResults(url, results, QStringLiteral("results"));
}

// One match without a guid or name fails the whole call. Earlier matches stay in the list: if the
// second of three is incomplete, the caller gets InvalidServerResponse and one entry.
ReturnCode ServerApi::queryProjects(const QList<ArgNameId>& ids, QList<ProjectMatch>* matches) {
  matches->clear();
  QJsonArray results;
  ZARN_RETURN_IF_FAILED(searchResults("P3", ids, {}, &results));
  for (int i = 0; i < results.size(); ++i) {
    ZLOG_DEBUG() << "Checking match number:" << i + 1;
    // An element that is not an object becomes an empty one and fails the guid check.
    const QJsonObject element = results.at(i).toObject();
    const QJsonValue guid = element.value(QStringLiteral("guid"));
    if (guid.isUndefined() || guid.isNull()) {
      ZLOG_DEBUG() << "Server response didn't have a key 'guid' or it was invalid";
      return InvalidServerResponse;
    }
    const QJsonValue name = element.value(QStringLiteral("name"));
    if (name.isUndefined() || name.isNull()) {
      ZLOG_DEBUG() << "Server response didn't have a key 'name' or it was invalid";
      return InvalidServerResponse;
    }
    matches->append(ProjectMatch{name.toString(), guid.toString()});
  }
  return Ok;
}

ReturnCode ServerApi::querySignOperations(const QList<ArgNameId>& ids,
                                          QList<SignOperationRecord>* records,
                                          const QString& projectGuid) {
  records->clear();
  QJsonArray results;
  // The GUID is sent as a one-element list in text form: ab12 becomes ['ab12']. queryPublicKey()
  // passes it bare.
  ZARN_RETURN_IF_FAILED(searchResults(
      "P1", ids, {{lookupKey("K3"), QStringLiteral("['") + projectGuid + QStringLiteral("']")}},
      &results));
  for (int i = 0; i < results.size(); ++i) {
    ZLOG_DEBUG() << "Checking match number:" << i + 1;
    // Unlike queryProjects(), this accepts an element without a guid, as a record with empty
    // fields.
    records->append(signOperationFrom(results.at(i).toObject()));
  }
  return Ok;
}

ReturnCode ServerApi::queryPublicKey(const QList<ArgNameId>& ids, const QString& projectGuid) {
  QUrl url = endpointUrl("P6");
  QueryItems items;
  ZARN_RETURN_IF_FAILED(buildTagQuery(ids, &items));
  items.append({lookupKey("K1"), lookupValue("V8")});
  items.append({lookupKey("K6"), projectGuid});
  setQuery(&url, items);
  return query(url);
}

}  // namespace zarn
