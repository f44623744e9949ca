#include "reply_faults.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarn::devserver {

namespace {

// The object that carries a sign request's members: "sign_request" when the
// reply has one, the top level otherwise.
bool editSignRequest(Reply& reply, const std::function<void(QJsonObject&)>& edit) {
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
  if (!doc.isObject()) return false;
  QJsonObject top = doc.object();
  if (top.value(QLatin1String("sign_request")).isObject()) {
    QJsonObject inner = top.value(QLatin1String("sign_request")).toObject();
    edit(inner);
    top.insert(QStringLiteral("sign_request"), inner);
  } else {
    edit(top);
  }
  reply.body = QJsonDocument(top).toJson(QJsonDocument::Compact);
  return true;
}

void dropMember(Reply& reply, const QString& member) {
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
  if (!doc.isObject()) return;
  QJsonObject top = doc.object();
  top.remove(member);
  for (const char* nested : {"sign_request"}) {
    if (!top.value(QLatin1String(nested)).isObject()) continue;
    QJsonObject inner = top.value(QLatin1String(nested)).toObject();
    inner.remove(member);
    top.insert(QLatin1String(nested), inner);
  }
  if (top.value(QLatin1String("results")).isArray()) {
    QJsonArray results = top.value(QLatin1String("results")).toArray();
    for (auto&& element : results) {
      QJsonObject object = element.toObject();
      if (!element.isObject()) continue;
      object.remove(member);
      element = object;
    }
    top.insert(QStringLiteral("results"), results);
  }
  reply.body = QJsonDocument(top).toJson(QJsonDocument::Compact);
}

// The reply object with a "padding" member of blanks that makes the body
// `bytes` long; a reply that is not an object, or already as long, is kept.
void padReply(Reply& reply, qint64 bytes) {
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
  if (!doc.isObject()) return;
  QJsonObject top = doc.object();
  top.insert(QStringLiteral("padding"), QString());
  const QByteArray empty = QJsonDocument(top).toJson(QJsonDocument::Compact);
  if (empty.size() >= bytes) return;
  const QByteArray marker("\"padding\":\"\"");
  const int at = empty.indexOf(marker);
  if (at < 0) return;
  QByteArray body;
  body.reserve(static_cast<int>(bytes));
  body.append(empty.constData(), at + marker.size() - 1);
  body.append(QByteArray(static_cast<int>(bytes - empty.size()), ' '));
  body.append(empty.constData() + at + marker.size() - 1, empty.size() - at - marker.size() + 1);
  reply.body = body;
}

}  // namespace

void applyReplyFault(ServerContext& context, const Fault& fault, Reply& reply) {
  switch (fault.kind) {
    case Fault::Kind::MalformedJson:
      reply.body = "{\"sign_request\": {\"status\": resolved, ";
      reply.contentType = "application/json";
      break;
    case Fault::Kind::TruncatedJson:
      reply.body.truncate(reply.body.size() / 2);
      break;
    case Fault::Kind::NulByte: {
      const int at =
          fault.offset < 0 || fault.offset > reply.body.size() ? reply.body.size() : fault.offset;
      reply.body.insert(at, QByteArray(1, '\0'));
      if (fault.offset < 0) reply.body.append("{\"after_nul\":true}");
      break;
    }
    case Fault::Kind::CorruptSignature:
      editSignRequest(reply, [](QJsonObject& request) {
        QByteArray signature =
            QByteArray::fromBase64(request.value(QLatin1String("signature")).toString().toLatin1());
        if (signature.isEmpty()) return;
        signature[signature.size() / 2] =
            static_cast<char>(signature.at(signature.size() / 2) ^ 0x01);
        request.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
      });
      break;
    case Fault::Kind::ForeignSignature:
      editSignRequest(reply, [&context](QJsonObject& request) {
        const auto stored =
            context.signRequests.find(request.value(QLatin1String("id")).toString());
        const PkeyPtr key = context.keys.foreignKey();
        if (!stored || !key || !request.contains(QLatin1String("signature"))) return;
        const QByteArray signature =
            signDigest(key.get(), stored->md, stored->padding, stored->digest);
        request.insert(QStringLiteral("signature"), QString::fromLatin1(signature.toBase64()));
      });
      break;
    case Fault::Kind::DropMember:
      dropMember(reply, fault.member);
      break;
    case Fault::Kind::PadReply:
      padReply(reply, fault.bytes);
      break;
    default:
      break;
  }
}

}  // namespace zarn::devserver
