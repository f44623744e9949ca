#include "fault_store.h"

#include <QJsonDocument>
#include <chrono>

namespace zarn::devserver {

namespace {

struct KindName {
  Fault::Kind kind;
  const char* name;
};

const KindName kKinds[] = {
    {Fault::Kind::Status, "status"},
    {Fault::Kind::RefuseToken, "refuse_token"},
    {Fault::Kind::Delay, "delay"},
    {Fault::Kind::Hang, "hang"},
    {Fault::Kind::MalformedJson, "malformed_json"},
    {Fault::Kind::TruncatedJson, "truncated_json"},
    {Fault::Kind::NulByte, "nul_byte"},
    {Fault::Kind::CorruptSignature, "corrupt_signature"},
    {Fault::Kind::ForeignSignature, "foreign_signature"},
    {Fault::Kind::DropMember, "drop_member"},
    {Fault::Kind::Close, "close"},
    {Fault::Kind::Reset, "reset"},
    {Fault::Kind::CutReply, "cut_reply"},
    {Fault::Kind::Drip, "drip"},
    {Fault::Kind::PadReply, "pad_reply"},
};

bool wholeNumber(const QJsonValue& value, qint64 min, qint64 max, int& out) {
  if (!value.isDouble()) return false;
  const double number = value.toDouble();
  if (number < static_cast<double>(min) || number > static_cast<double>(max) ||
      number != static_cast<double>(static_cast<qint64>(number)))
    return false;
  out = static_cast<int>(number);
  return true;
}

}  // namespace

QJsonObject Fault::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("listener"), listener},
                   {QStringLiteral("method"), method},
                   {QStringLiteral("path"), path}};
  for (const KindName& k : kKinds)
    if (k.kind == kind) json.insert(QStringLiteral("kind"), QLatin1String(k.name));
  if (kind == Kind::Close || kind == Kind::Reset)
    json.insert(QStringLiteral("when"),
                afterHandling ? QStringLiteral("after") : QStringLiteral("before"));
  if (remaining < 0)
    json.insert(QStringLiteral("always"), true);
  else
    json.insert(QStringLiteral("times"), remaining);
  return json;
}

int FaultStore::add(const QJsonObject& json, QString& error) {
  Fault fault;
  const QString kind = json.value(QLatin1String("kind")).toString();
  bool known = false;
  for (const KindName& k : kKinds) {
    if (kind == QLatin1String(k.name)) {
      fault.kind = k.kind;
      known = true;
    }
  }
  if (!known) {
    error = QStringLiteral("unknown fault kind \"") + kind + QLatin1Char('"');
    return -1;
  }
  fault.listener = json.value(QLatin1String("listener")).toString();
  fault.method = json.value(QLatin1String("method")).toString().toUpper();
  fault.path = json.value(QLatin1String("path")).toString();
  if (json.value(QLatin1String("always")).toBool(false)) {
    fault.remaining = -1;
  } else if (json.contains(QLatin1String("times")) &&
             !wholeNumber(json.value(QLatin1String("times")), 1, 1000000, fault.remaining)) {
    error = QStringLiteral("\"times\" must be a whole number of at least 1");
    return -1;
  }
  switch (fault.kind) {
    case Fault::Kind::Status: {
      if (!wholeNumber(json.value(QLatin1String("status")), 100, 599, fault.status)) {
        error = QStringLiteral("a status fault needs \"status\" from 100 to 599");
        return -1;
      }
      const QJsonValue body = json.value(QLatin1String("body"));
      if (body.isString()) {
        fault.body = body.toString().toUtf8();
        fault.contentType = "text/plain; charset=utf-8";
      } else if (body.isObject() || body.isArray()) {
        fault.body = body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
        fault.contentType = "application/json";
      } else if (!body.isUndefined()) {
        error = QStringLiteral("\"body\" must be a string, an object or an array");
        return -1;
      }
      // Bytes that no JSON string can carry (a compressed body).
      const QJsonValue base64 = json.value(QLatin1String("body_base64"));
      if (base64.isString()) {
        fault.body = QByteArray::fromBase64(base64.toString().toLatin1());
        fault.contentType = "application/octet-stream";
      }
      const QJsonValue type = json.value(QLatin1String("content_type"));
      if (type.isString()) fault.contentType = type.toString().toUtf8();
      const QJsonObject headers = json.value(QLatin1String("headers")).toObject();
      for (auto it = headers.begin(); it != headers.end(); ++it)
        fault.headers.append({it.key().toLatin1(), it.value().toString().toLatin1()});
      break;
    }
    case Fault::Kind::Close:
    case Fault::Kind::Reset: {
      const QString when = json.value(QLatin1String("when")).toString(QStringLiteral("before"));
      if (when != QLatin1String("before") && when != QLatin1String("after")) {
        error = QStringLiteral("\"when\" must be \"before\" or \"after\"");
        return -1;
      }
      fault.afterHandling = when == QLatin1String("after");
      break;
    }
    case Fault::Kind::Drip: {
      if (!wholeNumber(json.value(QLatin1String("ms")), 1, 60000, fault.ms)) {
        error = QStringLiteral("a drip fault needs \"ms\" from 1 to 60000");
        return -1;
      }
      const QString from = json.value(QLatin1String("from")).toString(QStringLiteral("header"));
      if (from != QLatin1String("header") && from != QLatin1String("body")) {
        error = QStringLiteral("\"from\" must be \"header\" or \"body\"");
        return -1;
      }
      fault.dripBodyOnly = from == QLatin1String("body");
      break;
    }
    case Fault::Kind::Delay:
      if (!wholeNumber(json.value(QLatin1String("ms")), 0, 600000, fault.ms)) {
        error = QStringLiteral("a delay fault needs \"ms\" from 0 to 600000");
        return -1;
      }
      break;
    case Fault::Kind::DropMember:
      fault.member = json.value(QLatin1String("member")).toString();
      if (fault.member.isEmpty()) {
        error = QStringLiteral("a drop_member fault needs \"member\"");
        return -1;
      }
      break;
    case Fault::Kind::PadReply: {
      const double bytes = json.value(QLatin1String("bytes")).toDouble(-1);
      if (bytes < 0 || bytes > 1024.0 * 1024 * 1024 ||
          bytes != static_cast<double>(static_cast<qint64>(bytes))) {
        error = QStringLiteral("a pad_reply fault needs \"bytes\" from 0 to 1 GiB");
        return -1;
      }
      fault.bytes = static_cast<qint64>(bytes);
      break;
    }
    case Fault::Kind::NulByte:
      if (json.contains(QLatin1String("offset")) &&
          !wholeNumber(json.value(QLatin1String("offset")), 0, 100000000, fault.offset)) {
        error = QStringLiteral("\"offset\" must be a whole number of at least 0");
        return -1;
      }
      break;
    default:
      break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  fault.id = nextId_++;
  faults_.push_back(fault);
  return fault.id;
}

void FaultStore::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

QJsonArray FaultStore::list() const {
  std::lock_guard<std::mutex> lock(mutex_);
  QJsonArray array;
  for (const Fault& fault : faults_) array.append(fault.toJson());
  return array;
}

std::vector<Fault> FaultStore::take(bool before, const QString& listener, const QString& method,
                                    const QString& path, bool signingRoutes) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Fault> taken;
  for (auto it = faults_.begin(); it != faults_.end();) {
    const bool matches =
        it->isBefore() == before && (it->listener.isEmpty() || it->listener == listener) &&
        (it->method.isEmpty() || it->method == method) && path.startsWith(it->path) &&
        (it->kind != Fault::Kind::RefuseToken || signingRoutes);
    if (!matches) {
      ++it;
      continue;
    }
    taken.push_back(*it);
    if (it->remaining > 0 && --it->remaining == 0) {
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

void StopSignal::trigger() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool StopSignal::waitFor(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void StopSignal::waitForever() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return stopping_; });
}

}  // namespace zarn::devserver
