#include "net/sign_request.h"

#include <QJsonArray>
#include <QSysInfo>
#include <QUuid>
#include <cstdint>

#include "core/io_argument_set.h"
#include "core/json_writer.h"
#include "logging/log.h"
#include "net/host_identity.h"
#include "net/http_request.h"
#include "net/request_body.h"
#include "net/server_api.h"

namespace zarn {

namespace {

// The member that the Base64 text replaces the empty string of. In the
// compact text an unescaped quote cannot stand inside a string, so its first
// occurrence is the member itself; "input", and with it "payload", comes
// before "meta".
constexpr char kPayloadPlaceholder[] = "\"payload\":\"\"";

qint64 base64Size(qint64 length) { return (length + 2) / 3 * 4; }

constexpr std::uint64_t kMaxPayloadBytes = 0xFFFFFFFFu;

ReturnCode addHash(const IoArgumentSet& arguments, QJsonObject* input) {
  const QByteArray& hash = arguments.payload().bytes;
  if (hash.isEmpty()) {
    ZLOG_ERROR() << "Hash is missing";
    return InternalError;
  }
  const int algorithm = static_cast<int>(arguments.hashAlgorithm());
  const char* name = algorithm >= 0 && algorithm < kHashAlgorithmCount
                         ? kHashAlgorithmNames[algorithm]
                         : kHashAlgorithmNames[0];
  input->insert(QStringLiteral("hash"), QString::fromLatin1(hash.toBase64()));
  input->insert(QStringLiteral("hash_type"), QLatin1String(name));
  return Ok;
}

// The caller's data, checked and sized; "payload" gets an empty string that
// the Base64 text replaces once the document is serialised.
ReturnCode addPayload(const IoArgumentSet& arguments, QJsonObject* input,
                      const unsigned char** data, qint64* size) {
  const unsigned char* bytes = nullptr;
  std::uint64_t length = 0;
  ZARN_RETURN_IF_FAILED(arguments.getSignableData(&bytes, &length));
  // The body is streamed from the caller's buffer, so memory sets no bound;
  // what a server takes in one request does. Data of 4 GiB or more is
  // refused whole rather than cut.
  if (length > kMaxPayloadBytes) {
    ZLOG_ERROR() << "Signable data too large to send:" << length << "bytes";
    return GeneralError;
  }
  *data = bytes;
  *size = static_cast<qint64>(length);
  ZLOG_DEBUG() << "Base64-encoded payload:" << base64Size(*size) << "characters";
  input->insert(QStringLiteral("payload"), QStringLiteral(""));
  return Ok;
}

// The serialised document with the Base64 text of the data in place of the
// empty "payload" string. The text is encoded while it is sent, so the
// caller's buffer stays the only copy of the data.
ReturnCode spliceBase64Payload(const QByteArray& document, const unsigned char* data, qint64 size,
                               BodyParts* body) {
  const int mark = document.indexOf(kPayloadPlaceholder);
  if (mark < 0) {
    ZLOG_ERROR() << "Payload member missing from the sign request body";
    return InternalError;
  }
  const int splice = mark + static_cast<int>(sizeof kPayloadPlaceholder) - 2;  // before the "
  *body = BodyParts();
  body->appendText(document.left(splice));
  body->appendBase64(data, size);
  body->appendText(document.mid(splice));
  return Ok;
}

}  // namespace

QJsonObject hostMetadata(const IoArgumentSet& arguments) {
  // What the system is does not change while a process runs (reading it
  // means reading /etc/os-release); host name, domain and addresses may.
  // The members that describe the host are built again only when one of
  // those differs from the last call on this thread.
  static const QJsonObject system{{QStringLiteral("cpu_arch"), QSysInfo::currentCpuArchitecture()},
                                  {QStringLiteral("os_type"), QSysInfo::productType()},
                                  {QStringLiteral("os_version"), QSysInfo::productVersion()},
                                  {QStringLiteral("kernel_type"), QSysInfo::kernelType()}};
  thread_local QString t_hostName;
  thread_local QString t_domainName;
  thread_local QStringList t_addresses;
  thread_local QJsonObject t_host;
  const QString hostName = localHostName();
  const QString domainName = localDomainName();
  const QStringList addresses = ipv4Addresses();
  if (t_host.isEmpty() || hostName != t_hostName || domainName != t_domainName ||
      addresses != t_addresses) {
    QJsonObject host = system;
    host.insert(QStringLiteral("host_name"), hostName);
    host.insert(QStringLiteral("domain_name"), domainName);
    host.insert(QStringLiteral("ip_address"), QJsonArray::fromStringList(addresses));
    t_host = host;
    t_hostName = hostName;
    t_domainName = domainName;
    t_addresses = addresses;
  }
  QJsonObject meta = t_host;
  meta.insert(QStringLiteral("data_size"), static_cast<qint64>(arguments.dataSize()));
  meta.insert(QStringLiteral("file_name"), arguments.getInputValue(ArgNameId::FileName).toString());
  meta.insert(QStringLiteral("file_size"), arguments.getInputValue(ArgNameId::FileSize).toString());
  return meta;
}

ReturnCode buildSignRequestBody(const IoArgumentSet& arguments, BodyParts* body, QString* logText) {
  QJsonObject input;
  const unsigned char* data = nullptr;
  qint64 dataSize = 0;
  const bool payloadMode = arguments.signOperation().payloadRequired;
  if (payloadMode) {
    ZARN_RETURN_IF_FAILED(addPayload(arguments, &input, &data, &dataSize));
  } else {
    ZARN_RETURN_IF_FAILED(addHash(arguments, &input));
  }
  const QString mechanism = arguments.getInputValue(ArgNameId::Mechanism).toString();
  input.insert(QStringLiteral("mechanism_type"),
               mechanism.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(mechanism));

  QJsonObject object;
  object.insert(QStringLiteral("input"), input);
  object.insert(QStringLiteral("meta"), hostMetadata(arguments));
  const QByteArray document = writeJson(QJsonDocument(object), QJsonDocument::Compact);

  if (payloadMode) {
    ZARN_RETURN_IF_FAILED(spliceBase64Payload(document, data, dataSize, body));
    input.insert(QStringLiteral("payload"),
                 QStringLiteral("<%1 Base64 characters>").arg(base64Size(dataSize)));
    object.insert(QStringLiteral("input"), input);
    *logText = QString::fromUtf8(writeJson(QJsonDocument(object), QJsonDocument::Compact));
  } else {
    *body = BodyParts(document);
    *logText = QString::fromUtf8(document);
  }
  return Ok;
}

ReturnCode ServerApi::postSignRequest() {
  if (arguments_ == nullptr) {
    ZLOG_ERROR() << "Invalid communicator inputs";
    return InternalError;
  }
  // The GUID of a KVB call comes from the server's search reply.
  QUrl url;
  ZARN_RETURN_IF_FAILED(
      endpointUrl("P1", arguments_->signOperation().guid, ValueSource::Server, &url));
  setQuery(&url, {{lookupKey("K1"), lookupValue("V1")}});
  RequestSpec requestSpec(url.toString(), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Json);

  BodyParts body;
  QString logText;
  ZARN_RETURN_IF_FAILED(buildSignRequestBody(*arguments_, &body, &logText));
  requestSpec.setJsonBody(body);
  requestSpec.setLogText(logText);

  // The server creates a request each time the POST arrives. With the same
  // key on every attempt of this call, a server that honours the key
  // (IDEMPOTENCY_KEYS=true) answers a repeat with the request it made.
  if (configOption("IDEMPOTENCY_KEYS").compare(QLatin1String("true"), Qt::CaseInsensitive) != 0) {
    requestSpec.setResendUnsafe();
  }
  HttpRequest request(resolve(configText(ConfigKey::SigningServerUrl), requestSpec.url()));
  request.setRawHeader(QByteArrayLiteral("Idempotency-Key"),
                       QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1());
  QString reply;
  ZARN_RETURN_IF_FAILED(callServer(AuthMethod::Bearer, request, requestSpec, &reply, true));
  lastResponse_ = reply;
  lastQueryDocument_ = QJsonDocument();
  return Ok;
}

}  // namespace zarn
