#include "net/sign_request.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrlQuery>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "core/io_argument_set.h"
#include "logging/log.h"
#include "net/request_body.h"
#include "net/server_api.h"

namespace zarn {

namespace {

// The whole body must fit into one QByteArray, whose size is an int.
constexpr qint64 kMaxBodyBytes = std::numeric_limits<int>::max() - 4096;
// Input bytes encoded per step: a multiple of 3, so that only the last step
// can end in padding.
constexpr int kEncodeChunkBytes = 3 * 256 * 1024;
// The member that the Base64 text replaces the empty string of. In the
// compact text an unescaped quote cannot stand inside a string, so its first
// occurrence is the member itself; "input", and with it "payload", comes
// before "meta".
constexpr char kPayloadPlaceholder[] = "\"payload\":\"\"";

qint64 base64Size(qint64 length) { return (length + 2) / 3 * 4; }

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
ReturnCode addPayload(const IoArgumentSet& arguments, QJsonObject* input, QByteArray* data) {
  const unsigned char* bytes = nullptr;
  std::uint64_t length = 0;
  ZARN_RETURN_IF_FAILED(arguments.getSignableData(&bytes, &length));
  if (length > static_cast<std::uint64_t>(kMaxBodyBytes) ||
      base64Size(static_cast<qint64>(length)) > kMaxBodyBytes - 64 * 1024) {
    ZLOG_ERROR() << "Signable data too large to send:" << length << "bytes";
    return GeneralError;
  }
  const auto size = static_cast<int>(length);
  *data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), size);
  ZLOG_DEBUG() << "Base64-encoded payload:" << base64Size(size) << "characters";
  input->insert(QStringLiteral("payload"), QStringLiteral(""));
  return Ok;
}

// The serialised document with the Base64 text of `data` spliced into the
// empty "payload" string. The text is encoded straight into the body in
// steps, so the body is the only copy: neither a QString (two bytes per
// character) nor a whole separate Base64 array is made.
ReturnCode spliceBase64Payload(const QByteArray& document, const QByteArray& data,
                               QByteArray* body) {
  const int mark = document.indexOf(kPayloadPlaceholder);
  if (mark < 0) {
    ZLOG_ERROR() << "Payload member missing from the sign request body";
    return InternalError;
  }
  const int splice = mark + static_cast<int>(sizeof kPayloadPlaceholder) - 2;  // before the "
  const qint64 encodedSize = base64Size(data.size());
  const qint64 total = document.size() + encodedSize;
  if (total > kMaxBodyBytes) {
    ZLOG_ERROR() << "Signable data too large to send:" << data.size() << "bytes";
    return GeneralError;
  }
  try {
    body->clear();
    body->reserve(static_cast<int>(total));
    body->append(document.constData(), splice);
    for (int offset = 0; offset < data.size(); offset += kEncodeChunkBytes) {
      const int step = std::min(kEncodeChunkBytes, data.size() - offset);
      body->append(QByteArray::fromRawData(data.constData() + offset, step).toBase64());
    }
    body->append(document.constData() + splice, document.size() - splice);
  } catch (const std::bad_alloc&) {
    body->clear();
    body->squeeze();
    ZLOG_ERROR() << "Cannot allocate memory for the sign request body";
    return AllocationFailed;
  }
  return Ok;
}

QJsonArray ipv4Addresses() {
  QJsonArray addresses;
  const QHostAddress loopback(QHostAddress::LocalHost);
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && address != loopback) {
      addresses.append(address.toString());
    }
  }
  return addresses;
}

}  // namespace

QJsonObject hostMetadata(const IoArgumentSet& arguments) {
  QJsonObject meta;
  meta.insert(QStringLiteral("cpu_arch"), QSysInfo::currentCpuArchitecture());
  meta.insert(QStringLiteral("os_type"), QSysInfo::productType());
  meta.insert(QStringLiteral("os_version"), QSysInfo::productVersion());
  meta.insert(QStringLiteral("kernel_type"), QSysInfo::kernelType());
  meta.insert(QStringLiteral("host_name"), QHostInfo::localHostName());
  meta.insert(QStringLiteral("domain_name"), QHostInfo::localDomainName());
  meta.insert(QStringLiteral("data_size"), static_cast<qint64>(arguments.dataSize()));
  meta.insert(QStringLiteral("file_name"), arguments.getInputValue(ArgNameId::FileName).toString());
  meta.insert(QStringLiteral("file_size"), arguments.getInputValue(ArgNameId::FileSize).toString());
  meta.insert(QStringLiteral("ip_address"), ipv4Addresses());
  return meta;
}

ReturnCode buildSignRequestBody(const IoArgumentSet& arguments, QByteArray* body,
                                QString* logText) {
  QJsonObject input;
  QByteArray data;
  const bool payloadMode = arguments.signOperation().payloadRequired;
  if (payloadMode) {
    ZARN_RETURN_IF_FAILED(addPayload(arguments, &input, &data));
  } else {
    ZARN_RETURN_IF_FAILED(addHash(arguments, &input));
  }
  const QString mechanism = arguments.getInputValue(ArgNameId::Mechanism).toString();
  input.insert(QStringLiteral("mechanism_type"),
               mechanism.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(mechanism));

  QJsonObject object;
  object.insert(QStringLiteral("input"), input);
  object.insert(QStringLiteral("meta"), hostMetadata(arguments));
  const QByteArray document = QJsonDocument(object).toJson(QJsonDocument::Compact);

  if (payloadMode) {
    ZARN_RETURN_IF_FAILED(spliceBase64Payload(document, data, body));
    input.insert(QStringLiteral("payload"),
                 QStringLiteral("<%1 Base64 characters>").arg(base64Size(data.size())));
    object.insert(QStringLiteral("input"), input);
    *logText = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
  } else {
    *body = document;
    *logText = QString::fromUtf8(document);
  }
  return Ok;
}

ReturnCode ServerApi::postSignRequest() {
  if (arguments_ == nullptr) {
    ZLOG_ERROR() << "Invalid communicator inputs";
    return InternalError;
  }
  QUrl url = endpointUrl("P1", arguments_->signOperation().guid);
  QUrlQuery items;
  items.addQueryItem(lookupKey("K1"), lookupValue("V1"));
  url.setQuery(items);
  RequestSpec requestSpec(url.toString(), QStringLiteral("POST"));
  requestSpec.setContentKind(ContentKind::Json);

  QByteArray body;
  QString logText;
  ZARN_RETURN_IF_FAILED(buildSignRequestBody(*arguments_, &body, &logText));
  requestSpec.setJsonBody(body);
  requestSpec.setLogText(logText);

  QNetworkRequest request(resolve(configText(ConfigKey::SigningServerUrl), requestSpec.url()));
  QString reply;
  ZARN_RETURN_IF_FAILED(callServer(AuthMethod::Bearer, request, requestSpec, &reply, true));
  lastResponse_ = reply;
  return Ok;
}

}  // namespace zarn
