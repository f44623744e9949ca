/*
 * Answers the signing server's HTTP requests: who the user is, what they may sign, searches over
 * projects, operations and public keys, and the making and polling of sign requests. handleSigning
 * checks the bearer token, takes one snapshot of the data and picks a route by the first path
 * segment; the routes share a Call that bundles all this for a single request. A signature is
 * computed when the request is posted and kept in context.signRequests, so a pending request
 * merely withholds it until it has been polled often enough. Path and query words are looked up in
 * context.api.
 */
#include "signing_routes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include "signer.h"

namespace zarn::devserver {

namespace {

// Holds references except for the user name, so a Call must not outlive the handleSigning call
// that owns the target and the snapshot.
struct Call {
  ServerContext& context;
  const httplib::Request& request;
  const Target& target;
  const Data& data;
  QString user;
};

// The same layout serves the search results and the view of a single operation. The Key ID goes
// out as decimal text, so 7 becomes "7"; publicKeySearch sends it as a number.
QJsonObject operationSummary(const SignOperation& op) {
  return {
      {QStringLiteral("name"), op.name},
      {QStringLiteral("guid"), op.guid},
      {QStringLiteral("payload_required"), op.payloadRequired},
      {QStringLiteral("hashing_algorithm"), op.hashingAlgorithm},
      {QStringLiteral("project"), op.project},
      {QStringLiteral("tags"), QJsonObject{{QStringLiteral("key_id"), QString::number(op.keyId)},
                                           {QStringLiteral("content_id"), op.contentId}}}};
}

// Display name and email are made from the user name; only the generic flag comes from the stored
// user, and it reads false if there is none.
Reply identity(const Call& call) {
  const User* user = call.data.user(call.user);
  return jsonReply(200, {{QStringLiteral("name"), call.user},
                         {QStringLiteral("display_name"), call.user},
                         {QStringLiteral("email"), call.user + QStringLiteral("@example.invalid")},
                         {QStringLiteral("generic"), user != nullptr && user->generic}});
}

// Projects the user holds any permission in, with the sign operations
// concerned, in the server's own layout.
Reply permissions(const Call& call) {
  QJsonArray projects;
  for (const Project& project : call.data.projects) {
    QJsonArray operations;
    for (const SignOperation& op : call.data.operations) {
      // An entry for the user is enough to list the operation, whatever permissions it holds.
      // Whether the user may sign is decided in signRequest, which looks for "signers" in that
      // list.
      if (op.project != project.guid || !op.permissions.contains(call.user)) continue;
      operations.append(
          QJsonObject{{QStringLiteral("name"), op.name},
                      {QStringLiteral("guid"), op.guid},
                      {QStringLiteral("permissions"),
                       QJsonArray::fromStringList(op.permissions.value(call.user))},
                      {QStringLiteral("tags"),
                       QJsonObject{{QStringLiteral("key_id"), QString::number(op.keyId)},
                                   {QStringLiteral("content_id"), op.contentId}}}});
    }
    // A project with no operation for this user is dropped, so count covers only the projects
    // listed.
    if (operations.isEmpty()) continue;
    projects.append(
        QJsonObject{{QStringLiteral("name"), project.name},
                    {QStringLiteral("guid"), project.guid},
                    {QStringLiteral("tags"), QJsonObject{{QStringLiteral("spid"), project.spid}}},
                    {QStringLiteral("sign_operations"), operations}});
  }
  return jsonReply(
      200, {{QStringLiteral("count"), projects.size()}, {QStringLiteral("projects"), projects}});
}

// The body is the bare word true or false, not an object. The name asked about need not be the
// caller's own.
Reply genericInquiry(const Call& call, const QString& name) {
  const User* user = call.data.user(name);
  if (user == nullptr) return errorReply(404, QStringLiteral("Unknown user"));
  Reply reply;
  reply.body = user->generic ? "true" : "false";
  return reply;
}

// With one segment the selector item decides: absent gives the identity, the known word gives the
// permissions, and another word is a 400. With two segments the second is the user name asked
// about.
Reply usersRoute(const Call& call) {
  const WebApi& api = call.context.api;
  const QString selector = api.key("K1");
  const QStringList& segs = call.target.segments;
  if (segs.size() == 1) {
    if (!call.target.hasItem(selector)) return identity(call);
    if (call.target.item(selector) == api.value("V2")) return permissions(call);
    return errorReply(400, QStringLiteral("Unknown view of the user"));
  }
  if (segs.size() == 2 && call.target.item(selector) == api.value("V9"))
    return genericInquiry(call, segs.at(1));
  return errorReply(404, QStringLiteral("No such endpoint"));
}

// The tag item: a JSON object of tag words and values.
bool readTags(const Call& call, QJsonObject& tags, Reply& error) {
  // tags is set only on success and error only on failure, so a caller returns error as soon as
  // this gives false. An empty object {} passes.
  const QString key = call.context.api.key("K2");
  if (!call.target.hasItem(key)) {
    error = errorReply(400, QStringLiteral("The search needs a tag object"));
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(call.target.item(key).toUtf8());
  if (!doc.isObject()) {
    error = errorReply(400, QStringLiteral("The tag item is not a JSON object"));
    return false;
  }
  tags = doc.object();
  return true;
}

bool searchSelectorOk(const Call& call, Reply& error) {
  if (call.target.item(call.context.api.key("K5")) != call.context.api.value("V7")) {
    error = errorReply(400, QStringLiteral("Unknown search mode"));
    return false;
  }
  return true;
}

// Takes the Key ID as a JSON number or as decimal text, so 42, "42" and " 42 " all match a keyId
// of 42. Text that is not a number converts to 0 with ok false, and the test of ok keeps it from
// matching a keyId of 0. Other JSON types read as empty text and do not match.
bool keyIdMatches(const QJsonValue& value, qint64 keyId) {
  bool ok = false;
  const qint64 wanted = value.isDouble() ? static_cast<qint64>(value.toDouble())
                                         : value.toString().trimmed().toLongLong(&ok, 10);
  return (value.isDouble() || ok) && wanted == keyId;
}

Reply projectSearch(const Call& call) {
  Reply error;
  QJsonObject tags;
  if (!searchSelectorOk(call, error) || !readTags(call, tags, error)) return error;
  const QString spidWord = call.context.api.value("V3");
  // An unknown tag is refused, since skipping it would return more projects than the client asked
  // for. With no tag at all every project is listed.
  for (auto it = tags.begin(); it != tags.end(); ++it)
    if (it.key() != spidWord) return errorReply(400, QStringLiteral("Unknown tag ") + it.key());
  QJsonArray results;
  for (const Project& project : call.data.projects) {
    // Both sides pass through normalizedHex, so the comparison does not depend on the client using
    // the spelling of the stored value.
    if (tags.contains(spidWord) &&
        normalizedHex(tags.value(spidWord).toString()) != normalizedHex(project.spid))
      continue;
    results.append(
        QJsonObject{{QStringLiteral("name"), project.name},
                    {QStringLiteral("guid"), project.guid},
                    {QStringLiteral("tags"), QJsonObject{{QStringLiteral("spid"), project.spid}}}});
  }
  return jsonReply(
      200, {{QStringLiteral("count"), results.size()}, {QStringLiteral("results"), results}});
}

// Lists the operations of exactly one project. The content and key tags are each optional; when
// both are given, an operation must match both.
Reply operationSearch(const Call& call) {
  Reply error;
  QJsonObject tags;
  if (!searchSelectorOk(call, error) || !readTags(call, tags, error)) return error;
  const QString contentWord = call.context.api.value("V4");
  const QString keyWord = call.context.api.value("V5");
  for (auto it = tags.begin(); it != tags.end(); ++it)
    if (it.key() != contentWord && it.key() != keyWord)
      return errorReply(400, QStringLiteral("Unknown tag ") + it.key());
  // The project item is a list in the server's notation: ['<guid>'].
  const QString projects = call.target.item(call.context.api.key("K3"));
  // The size test is needed because the three characters ['] pass both the prefix and the suffix
  // test by sharing one quote. For ['ab12'], eight characters long, mid(2, 4) below gives ab12.
  if (!projects.startsWith(QLatin1String("['")) || !projects.endsWith(QLatin1String("']")) ||
      projects.size() < 4)
    return errorReply(400, QStringLiteral("The project item must read ['<project guid>']"));
  const QString projectGuid = projects.mid(2, projects.size() - 4);
  QJsonArray results;
  for (const SignOperation& op : call.data.operations) {
    if (op.project != projectGuid) continue;
    if (tags.contains(contentWord) &&
        normalizedHex(tags.value(contentWord).toString()) != normalizedHex(op.contentId))
      continue;
    if (tags.contains(keyWord) && !keyIdMatches(tags.value(keyWord), op.keyId)) continue;
    results.append(operationSummary(op));
  }
  return jsonReply(
      200, {{QStringLiteral("count"), results.size()}, {QStringLiteral("results"), results}});
}

// Here the project item is the bare guid, not the bracketed list that operationSearch reads.
// Several operations may match the project and Key ID; the first one in the data decides.
Reply publicKeySearch(const Call& call) {
  const WebApi& api = call.context.api;
  if (call.target.item(api.key("K1")) != api.value("V8"))
    return errorReply(400, QStringLiteral("Unknown view of the public keys"));
  Reply error;
  QJsonObject tags;
  if (!readTags(call, tags, error)) return error;
  const QString keyWord = api.value("V5");
  if (!tags.contains(keyWord)) return errorReply(400, QStringLiteral("The search needs a Key ID"));
  const QString projectGuid = call.target.item(api.key("K6"));
  for (const SignOperation& op : call.data.operations) {
    if (op.project != projectGuid || !keyIdMatches(tags.value(keyWord), op.keyId)) continue;
    // The key is fetched the same way as in signRequest, so for the same operation the client is
    // shown the public half of the key that signs. The reported size is measured on the key and
    // not copied from op.keySize.
    const PkeyPtr key = call.context.keys.signingKey(op.project, op.keyId, op.keySize);
    if (!key) return errorReply(500, QStringLiteral("The signing key is not available"));
    return jsonReply(
        200,
        {{QStringLiteral("found"), true},
         {QStringLiteral("message"), QStringLiteral("Public key found")},
         {QStringLiteral("key_id"), op.keyId},
         {QStringLiteral("key_size"), rsaBits(key.get())},
         {QStringLiteral("modulus"), QString::fromLatin1(rsaModulus(key.get()).toBase64())},
         {QStringLiteral("exponent"), QString::fromLatin1(rsaExponent(key.get()).toBase64())}});
  }
  // Finding nothing is a normal answer with status 200, so a client has to read "found" and not
  // the HTTP status.
  return jsonReply(200, {{QStringLiteral("found"), false},
                         {QStringLiteral("message"),
                          QStringLiteral("No public key with this Key ID in the project")}});
}

// A large body with its "payload" string emptied, and the Base64 text that
// stood there: parsed whole, the text would become a QString of two bytes a
// character, which from 2^30 characters on no QString can hold.
struct SplitBody {
  bool split = false;
  QByteArray json;
  QByteArray payload;  // points into the request's body
};

// Looks for the first "payload" word followed by a colon and a string, without parsing the JSON.
// Whatever does not fit that shape comes back with split false, and signRequest then parses the
// body whole.
SplitBody splitLargePayload(const std::string& body) {
  SplitBody result;
  const std::size_t key = body.find("\"payload\"");
  if (key == std::string::npos) return result;
  // The word with its two quotes is 9 characters long, so the search for the colon starts right
  // behind it.
  std::size_t at = body.find_first_not_of(" \t\r\n", key + 9);
  if (at == std::string::npos || body[at] != ':') return result;
  at = body.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos || body[at] != '"') return result;
  const std::size_t start = at + 1;
  // If no backslash follows, find gives npos, the largest size_t, so the comparison below lets the
  // body through. A backslash behind the closing quote does no harm either, as its position is
  // greater than end.
  const std::size_t end = body.find('"', start);
  // An escape inside would end the string elsewhere: leave such a body whole.
  if (end == std::string::npos || body.find('\\', start) < end) return result;
  result.split = true;
  // Both quotes stay in, which keeps the JSON valid. In {"input":{"payload":"QUJD"}} start is 21
  // and end is 25: json becomes {"input":{"payload":""}} and payload the four characters QUJD.
  result.json = QByteArray(body.data(), static_cast<int>(start)) +
                QByteArray(body.data() + end, static_cast<int>(body.size() - end));
  result.payload = QByteArray::fromRawData(body.data() + start, static_cast<int>(end - start));
  return result;
}

// Stores the refusal as a sign request of its own, so that it can be fetched by id later, and
// answers 200: the sign request tells of the failure, not the HTTP status. The request must
// already carry its id and user.
Reply failedRequest(Call& call, SignRequest request, const QString& message) {
  request.status = QStringLiteral("failed");
  request.message = message;
  call.context.signRequests.add(request);
  return jsonReply(200, {{QStringLiteral("sign_request"), request.toJson()}});
}

// The body is checked before anything is stored, so a malformed one gets a 4xx and leaves no sign
// request behind. Two refusals are stored as failed instead: an unsupported hashing algorithm of
// the operation, and a user who is not a signer. Otherwise the signature is made here at once,
// even if the operation asks for pending polls.
Reply signRequest(Call& call, const SignOperation& op) {
  if (!headerValue(call.request, "Content-Type").startsWith(QLatin1String("application/json")))
    return errorReply(415, QStringLiteral("The sign request must be application/json"));
  // A large body that cannot be split is parsed whole, like a small one.
  const SplitBody split = call.request.body.size() > kLargeBodyBytes
                              ? splitLargePayload(call.request.body)
                              : SplitBody{};
  QJsonParseError parseError{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(split.split ? split.json : bodyBytes(call.request), &parseError);
  if (!doc.isObject()) return errorReply(400, QStringLiteral("The body is not a JSON object"));
  const QJsonValue inputValue = doc.object().value(QLatin1String("input"));
  const QJsonValue metaValue = doc.object().value(QLatin1String("meta"));
  if (!inputValue.isObject()) return errorReply(400, QStringLiteral("\"input\" is missing"));
  if (!metaValue.isUndefined() && !metaValue.isObject())
    return errorReply(400, QStringLiteral("\"meta\" must be an object"));
  const QJsonObject input = inputValue.toObject();

  SignRequest request;
  request.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  request.user = call.user;
  request.operationGuid = op.guid;
  request.operationName = op.name;
  request.projectGuid = op.project;
  request.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  request.meta = metaValue.toObject();

  // A missing or null mechanism_type means PKCS #1 v1.5 padding, the same as RSA_PKCS.
  const QJsonValue mechanism = input.value(QLatin1String("mechanism_type"));
  if (!mechanism.isUndefined() && !mechanism.isNull() && !mechanism.isString())
    return errorReply(400, QStringLiteral("\"mechanism_type\" must be a string or null"));
  // Like a real server, only the mechanisms it knows: signing an unknown name
  // with some default would hide a client's typo behind a valid signature.
  const bool pkcs1 = !mechanism.isString() || mechanism.toString() == QLatin1String("RSA_PKCS");
  if (!pkcs1 && mechanism.toString() != QLatin1String("RSA_PKCS_PSS"))
    return errorReply(400, QStringLiteral("Unknown mechanism_type; RSA_PKCS or RSA_PKCS_PSS"));
  request.mechanism = mechanism.isUndefined() ? QJsonValue(QJsonValue::Null) : mechanism;
  request.padding = pkcs1 ? Padding::Pkcs1v15 : Padding::Pss;

  const bool hasHash = input.contains(QLatin1String("hash"));
  const bool hasPayload = input.contains(QLatin1String("payload"));
  // The operation decides which of the two members is taken, and sending both is refused either
  // way. A payload is hashed here with the operation's algorithm; a hash comes finished, and the
  // client names its type.
  if (op.payloadRequired) {
    if (hasHash || !hasPayload)
      return errorReply(400, QStringLiteral("This sign operation takes the payload, not a hash"));
    QByteArray payload;
    const QJsonValue member = input.value(QLatin1String("payload"));
    // The text taken out was this member's only if the member is now empty.
    const bool taken = split.split && member == QJsonValue(QString());
    if (!(taken ? decodeBase64Strict(split.payload, payload)
                : decodeBase64Strict(member.toString(), payload)))
      return errorReply(400, QStringLiteral("\"payload\" is not valid Base64"));
    // PSS always means SHA-256, as the client verifies it.
    request.hashType = pkcs1 ? op.hashingAlgorithm : QStringLiteral("SHA256");
    request.md = digestByName(request.hashType);
    if (request.md == nullptr)
      return failedRequest(call, request,
                           QStringLiteral("The sign operation's hashing algorithm is unsupported"));
    request.digest = digest(request.md, payload);
  } else {
    if (hasPayload || !hasHash)
      return errorReply(400, QStringLiteral("This sign operation takes a hash, not the payload"));
    request.hashType = input.value(QLatin1String("hash_type")).toString();
    request.md = digestByName(request.hashType);
    if (request.md == nullptr)
      return errorReply(400, QStringLiteral("\"hash_type\" must be SHA256, SHA384 or SHA512"));
    // signDigest fixes MGF1 to SHA-256 and the salt to 32 bytes for PSS, so another digest is
    // turned away here. Comparing pointers works because digestByName returns EVP_sha256() itself
    // for "SHA256".
    if (!pkcs1 && request.md != EVP_sha256())
      return errorReply(400, QStringLiteral("PSS signing takes a SHA256 hash"));
    if (!decodeBase64Strict(input.value(QLatin1String("hash")).toString(), request.digest))
      return errorReply(400, QStringLiteral("\"hash\" is not valid Base64"));
    // Caught here, a wrong length is the client's error with a 400; left to signDigest it would
    // surface as a failed signing with a 500. SHA256 needs 32 bytes, SHA384 48 and SHA512 64.
    if (request.digest.size() != EVP_MD_get_size(request.md))
      return errorReply(400, QStringLiteral("The hash does not have the length of its hash_type"));
  }

  // A user without an entry gets an empty list from value() and fails as well. As this comes after
  // the body checks, the stored request already has its digest and hash type.
  if (!op.permissions.value(call.user).contains(QLatin1String("signers")))
    return failedRequest(call, request,
                         QStringLiteral("The user is not a signer of this sign operation"));

  const PkeyPtr key = call.context.keys.signingKey(op.project, op.keyId, op.keySize);
  if (!key) return errorReply(500, QStringLiteral("The signing key is not available"));
  request.signature = signDigest(key.get(), request.md, request.padding, request.digest);
  if (request.signature.isEmpty()) return errorReply(500, QStringLiteral("Signing failed"));
  // Kept beside the signature so that a later poll can show the public key without fetching the
  // signing key again.
  request.modulus = rsaModulus(key.get());
  request.exponent = rsaExponent(key.get());
  // With pendingPolls at 2 the request starts as pending with two polls left; with 0 it is
  // resolved at once and the first reply already shows the signature.
  request.pendingPollsLeft = op.pendingPolls;
  request.status = op.pendingPolls > 0 ? QStringLiteral("pending") : QStringLiteral("resolved");
  call.context.signRequests.add(request);
  return jsonReply(200, {{QStringLiteral("sign_request"), request.toJson()}});
}

// One segment is the search, for GET only. A second segment names an operation, which GET
// describes and POST signs with; a POST without it ends in the 404.
Reply operationsRoute(Call& call) {
  const QStringList& segs = call.target.segments;
  const bool post = call.request.method == "POST";
  if (segs.size() == 1 && !post) return operationSearch(call);
  if (segs.size() != 2) return errorReply(404, QStringLiteral("No such endpoint"));
  const SignOperation* op = call.data.operation(segs.at(1));
  if (op == nullptr) return errorReply(404, QStringLiteral("Unknown sign operation"));
  if (!post) return jsonReply(200, operationSummary(*op));
  if (call.target.item(call.context.api.key("K1")) != call.context.api.value("V1"))
    return errorReply(400, QStringLiteral("Unknown action on the sign operation"));
  // A repeated key is answered as before: a client that sends a sign request
  // again after its reply was lost gets the request it made.
  const QString key = headerValue(call.request, "Idempotency-Key");
  if (!key.isEmpty()) {
    if (std::optional<Reply> earlier = call.context.idempotency.find(call.user, key))
      return *earlier;
  }
  const Reply reply = signRequest(call, *op);
  // Server errors are not remembered, so a retry with the same key tries again. A 4xx reply or a
  // failed sign request is remembered and comes back unchanged.
  if (!key.isEmpty() && reply.status < 500)
    call.context.idempotency.remember(call.user, key, reply);
  return reply;
}

// Each query item is a filter that must equal the request's JSON member of that name as text, and
// all must hold; without items every request matches. A null, array or object member counts as
// empty text, so the separate test for undefined is what keeps an empty item from matching a
// member that does not exist.
bool requestMatches(const QJsonObject& json, const Target& target) {
  for (const auto& item : target.query.queryItems(QUrl::FullyDecoded)) {
    const QJsonValue value = json.value(item.first);
    const QString text = value.isString()   ? value.toString()
                         : value.isDouble() ? QString::number(value.toDouble())
                         : value.isBool()   ? QString::fromLatin1(value.toBool() ? "true" : "false")
                                            : QString();
    if (value.isUndefined() || text != item.second) return false;
  }
  return true;
}

Reply requestsRoute(Call& call) {
  const QStringList& segs = call.target.segments;
  if (segs.size() == 1) {
    QJsonArray results;
    // listFor is const and leaves the poll counts alone, so listing does not bring a pending
    // request closer to its signature. Only the fetch by id below does.
    for (const SignRequest& request : call.context.signRequests.listFor(call.user)) {
      const QJsonObject json = request.toJson();
      if (requestMatches(json, call.target)) results.append(json);
    }
    return jsonReply(
        200, {{QStringLiteral("count"), results.size()}, {QStringLiteral("results"), results}});
  }
  if (segs.size() == 2) {
    const auto request = call.context.signRequests.poll(segs.at(1), call.user);
    if (!request) return errorReply(404, QStringLiteral("Unknown sign request"));
    return jsonReply(200, {{QStringLiteral("sign_request"), request->toJson()}});
  }
  return errorReply(404, QStringLiteral("No such endpoint"));
}

}  // namespace

// The token and its user are checked before the path, so a caller without a valid token gets a 401
// whatever the path is.
Reply handleSigning(ServerContext& context, const httplib::Request& request, Target target) {
  const QString authorization = headerValue(request, "Authorization");
  const QString scheme = authorization.section(QLatin1Char(' '), 0, 0);
  // Takes all that follows the first space: "Bearer abc" gives abc, and trimming allows for extra
  // spaces. A value with no space leaves the token empty and ends in the 401.
  const QString token = authorization.section(QLatin1Char(' '), 1).trimmed();
  if (scheme.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0 || token.isEmpty())
    return errorReply(401, QStringLiteral("A bearer token is required"));
  const QString user = context.tokens.userOf(token);
  if (user.isEmpty()) return errorReply(401, QStringLiteral("The token is unknown or expired"));

  // The routes work on references and pointers into this one snapshot, so it has to stay in scope
  // until the reply is built.
  const auto data = context.data.snapshot();
  if (data->user(user) == nullptr)
    return errorReply(401, QStringLiteral("The token's user no longer exists"));
  // The test for no segments also guards first() below, which must not be called on an empty list.
  if (!segmentsBelow(context.signingBase, target) || target.segments.isEmpty())
    return errorReply(404, QStringLiteral("No such endpoint"));

  Call call{context, request, target, *data, user};
  const WebApi& api = context.api;
  const QString& first = target.segments.first();
  const bool get = request.method == "GET";
  // Only this route takes POST, so it has to come before the method check. For the rest that check
  // runs first: a POST to an unknown path gets a 405, not a 404.
  if (first == api.path("P1") && (get || request.method == "POST")) return operationsRoute(call);
  if (!get) return errorReply(405, QStringLiteral("Method not allowed"));
  if (first == api.path("P2")) return usersRoute(call);
  if (first == api.path("P4")) return requestsRoute(call);
  // These two searches have nothing below them, so a longer path falls through to the 404.
  if (first == api.path("P3") && target.segments.size() == 1) return projectSearch(call);
  if (first == api.path("P6") && target.segments.size() == 1) return publicKeySearch(call);
  return errorReply(404, QStringLiteral("No such endpoint"));
}

}  // namespace zarn::devserver
