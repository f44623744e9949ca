#include "net/server_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>

#include "config/validation.h"
#include "core/io_argument_set.h"
#include "core/json_indent.h"
#include "core/json_limits.h"
#include "logging/call_error.h"
#include "logging/log.h"
#include "net/communicator.h"
#include "net/http_request.h"
#include "net/request_body.h"

namespace zarn {

ServerApi::ServerApi() = default;

ServerApi::~ServerApi() = default;

ReturnCode ServerApi::setArgumentSet(IoArgumentSet* arguments) {
  arguments_ = arguments;
  return Ok;
}

ReturnCode ServerApi::setCommunicator(Communicator* communicator) {
  if (communicator == nullptr) {
    return InternalError;
  }
  communicator_ = communicator;
  return Ok;
}

void ServerApi::setAccountStore(AccountStore* accounts) { accounts_ = accounts; }

void ServerApi::loadDefinition(const QString& path) { definition_.load(path); }

QString ServerApi::lookupPath(const char* id) const { return lookup(WebApiDefinition::kPath, id); }

QString ServerApi::lookupKey(const char* id) const { return lookup(WebApiDefinition::kKey, id); }

QString ServerApi::lookupValue(const char* id) const {
  return lookup(WebApiDefinition::kValue, id);
}

QString ServerApi::lookup(const char* kind, const char* id) const {
  if (definition_.contains(kind, id)) {
    return definition_.lookup(kind, id);
  }
  // A deployment may serve its API at the base URLs, so an empty text is
  // used; but when a request then fails, this is the likely reason.
  QString warning;
  if (!definition_.isLoaded()) {
    if (warnedNoDefinition_) {
      return QString();
    }
    warnedNoDefinition_ = true;
    warning = definition_.fileName().isEmpty()
                  ? QStringLiteral("WEB_API_DEF is not set")
                  : QStringLiteral("The web API definition WEB_API_DEF \"%1\" could not be read")
                        .arg(definition_.fileName());
    warning += QStringLiteral(
        ", so every endpoint path, query name and value is empty and requests go to the base "
        "URLs");
  } else {
    const QString entry =
        QStringLiteral("\"%1\" \"%2\"").arg(QLatin1String(kind), QLatin1String(id));
    if (warnedEntries_.contains(entry)) {
      return QString();
    }
    warnedEntries_.append(entry);
    warning = QStringLiteral(
                  "the web API definition WEB_API_DEF \"%1\" has no text at %2, so it is empty")
                  .arg(definition_.fileName(), entry);
  }
  ZLOG_WARN() << warning.toUtf8().constData();
  log::noteCallWarning(warning);
  return QString();
}

QString ServerApi::configText(ConfigKey key) const {
  if (arguments_ == nullptr || arguments_->configuration() == nullptr) {
    return QString();
  }
  return arguments_->configuration()->text(key);
}

QString ServerApi::configOption(const char* name) const {
  if (arguments_ == nullptr || arguments_->configuration() == nullptr) {
    return QString();
  }
  return arguments_->configuration()->option(name);
}

const QString& ServerApi::userName() const {
  static const QString none;
  return arguments_ != nullptr ? arguments_->accountName() : none;
}

QUrl ServerApi::resolve(const QString& baseUrl, const QString& relativeUrl) {
  return QUrl(baseUrl, QUrl::TolerantMode).resolved(QUrl(relativeUrl, QUrl::TolerantMode));
}

QUrl ServerApi::endpointUrl(const char* pathId) const {
  return QUrl(QStringLiteral("./") + lookupPath(pathId), QUrl::TolerantMode);
}

ReturnCode ServerApi::endpointUrl(const char* pathId, const QString& segment, ValueSource source,
                                  QUrl* url) const {
  if (!isUsablePathSegment(segment)) {
    ZLOG_ERROR() << (source == ValueSource::Caller ? "Refusing the given value"
                                                   : "Refusing the server's value")
                 << segment << "as a path segment: it would not name one item below the endpoint";
    return source == ValueSource::Caller ? ValidationFailed : InvalidServerResponse;
  }
  // One encoded segment: "/", "?", "#" and "%" in a name or id cannot reach
  // another endpoint or start a query.
  *url = QUrl(
      QStringLiteral("./") + lookupPath(pathId) + QLatin1Char('/') + encodePathSegment(segment),
      QUrl::TolerantMode);
  return Ok;
}

void ServerApi::setQuery(QUrl* url, const QueryItems& items) {
  // Only unreserved characters, "%XX", "=" and "&": nothing for the parser
  // to reinterpret.
  url->setQuery(encodeQuery(items), QUrl::StrictMode);
}

bool ServerApi::hasValidResponse(bool logIfEmpty) const {
  if (lastResponse_.isEmpty()) {
    if (logIfEmpty) {
      ZLOG_ERROR() << "Server response is empty or null";
    }
    return false;
  }
  return checkJson(QVariant(lastResponse_.text())) == Ok;
}

ReturnCode ServerApi::query(const QUrl& relativeUrl) {
  if (relativeUrl.isEmpty() || !relativeUrl.isValid()) {
    ZLOG_ERROR() << "Invalid query URL" << relativeUrl.toString();
    return GeneralError;
  }
  RequestSpec requestSpec(relativeUrl.toString(), QStringLiteral("GET"));
  requestSpec.setWantsReplyBytes();
  ZLOG_DEBUG() << "Query URL:" << requestSpec.url();
  HttpRequest request(resolve(configText(ConfigKey::SigningServerUrl), requestSpec.url()));
  QString reply;
  lastQueryDocument_ = QJsonDocument();
  ZARN_RETURN_IF_FAILED(callServer(AuthMethod::Bearer, request, requestSpec, &reply, true));
  const QByteArray bytes = communicator_->lastReplyBytes();
  // Checked as hasValidResponse(true) checks it, with the same lines. A
  // reply that Qt's indented form can be written of straight away is valid
  // JSON, and that form is what the query's output is: it is kept, and the
  // reply parsed only when a reader asks (lastDocument()). Any other reply
  // is parsed now, and kept parsed.
  bool valid = false;
  QByteArray indented;
  if (bytes.isEmpty()) {
    ZLOG_ERROR() << "Server response is empty or null";
  } else if (indentLikeQt(bytes, kMaxOutputGrowth * bytes.size() + kOutputSlack, &indented)) {
    valid = true;
  } else {
    indented.clear();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
      ZLOG_ERROR() << error.errorString();
    } else {
      lastQueryDocument_ = document;
      valid = true;
    }
  }
  lastResponse_.setBytes(bytes, indented);
  if (valid) {
    ZLOG_DEBUG() << "Query successful";
    return Ok;
  }
  ZLOG_ERROR() << "Invalid response from the server";
  return InvalidServerResponse;
}

const QJsonDocument& ServerApi::lastDocument() const {
  if (lastQueryDocument_.isNull() && !lastResponse_.bytes().isEmpty()) {
    lastQueryDocument_ = QJsonDocument::fromJson(lastResponse_.bytes());
  }
  return lastQueryDocument_;
}

ReturnCode ServerApi::queryResults(const QUrl& relativeUrl, QJsonArray* out,
                                   const QString& member) {
  ZARN_RETURN_IF_FAILED(query(relativeUrl));
  const QJsonDocument& document = lastDocument();
  QJsonArray results;
  if (document.isArray()) {
    ZLOG_DEBUG() << "Query result is a Json array";
    results = document.array();
  } else if (document.isObject()) {
    ZLOG_DEBUG() << "Query result is a Json object";
    results = document.object().value(member).toArray();
  }
  ZLOG_DEBUG() << "Query resulted" << results.size() << "hits on the server";
  if (out != nullptr) {
    *out = results;
  }
  return Ok;
}

ReturnCode ServerApi::buildTagQuery(const QList<ArgNameId>& ids, QueryItems* query) const {
  ZLOG_DEBUG() << "Building tag list using" << ids.size() << "filtering arguments.";
  if (ids.isEmpty()) {
    ZLOG_ERROR() << "Couldn not generate tag list for query. Tag list is empty.";
    return InternalError;
  }
  if (arguments_ == nullptr) {
    ZLOG_ERROR() << "Could not fetch input argument" << toInt(ids.first());
    return InternalError;
  }
  const char* const tagIds[] = {nullptr, "V3", "V4", "V5"};
  QJsonObject tags;
  for (const ArgNameId id : ids) {
    const QVariant* value = arguments_->findInput(id);
    if (value == nullptr) {
      ZLOG_ERROR() << "Could not fetch input argument" << toInt(id);
      return InternalError;
    }
    const int index = toInt(id);
    if (index < 0 || index > 3) {
      ZLOG_ERROR() << "Tag word for argument" << index << "wasn not determined.";
      return InternalError;
    }
    const QString word = index == 0 ? QString() : lookupValue(tagIds[index]);
    tags.insert(word, value->toString());
  }
  ZLOG_DEBUG() << "Built JSON Object:" << tags;
  query->append(
      {lookupKey("K2"), QString::fromUtf8(QJsonDocument(tags).toJson(QJsonDocument::Compact))});
  return Ok;
}

void ServerApi::applyRequestFilter(QueryItems* query) const {
  const QString filterText = arguments_ != nullptr
                                 ? arguments_->getInputValue(ArgNameId::RequestFilter).toString()
                                 : QString();
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(filterText.toUtf8(), &parseError);
  if (document.isNull()) {
    ZLOG_DEBUG() << "Filtering arguments could not be built because json "
                 << "transformation failed. Fetching all requests instead";
    return;
  }
  const QString key = document.object().value(QStringLiteral("filter_key")).toString();
  const QString argument = document.object().value(QStringLiteral("filter_arg")).toString();
  if (key.isEmpty() || argument.isEmpty()) {
    ZLOG_DEBUG() << "Filtering arguments were empty, fetching all requests instead";
    return;
  }
  query->append({key, argument});
}

}  // namespace zarn
