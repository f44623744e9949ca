#include "net/sign_request.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QSysInfo>
#include <QUrlQuery>
#include <climits>

#include "frame/io_argument_set.h"
#include "logging/log.h"
#include "net/request_spec.h"
#include "net/server_api.h"

namespace zarn {

namespace {

// Base64 grows the data by a third; beyond this its text no longer fits
// into one QByteArray.
constexpr unsigned int kMaxPayloadBytes = (INT_MAX / 4) * 3 - 3;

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

// The caller's buffer is encoded where it lies: only the Base64 text is
// allocated. *size receives its length for the log.
ReturnCode addPayload(const IoArgumentSet& arguments, QJsonObject* input, int* size) {
  const unsigned char* data = nullptr;
  const unsigned int* length = nullptr;
  ZARN_RETURN_IF_FAILED(arguments.getSignableData(&data, &length));
  if (*length > kMaxPayloadBytes) {
    ZLOG_ERROR() << "Signable data too large to send:" << *length << "bytes";
    return GeneralError;
  }
  const QByteArray raw =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(*length));
  const QByteArray encoded = raw.toBase64();
  *size = encoded.size();
  ZLOG_DEBUG() << "Base64-encoded payload:" << *size << "characters";
  input->insert(QStringLiteral("payload"), QString::fromLatin1(encoded));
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

ReturnCode buildSignRequestDocument(const IoArgumentSet& arguments, QJsonDocument* document,
                                    QString* logText) {
  QJsonObject input;
  int payloadSize = -1;
  if (arguments.signOperation().payloadRequired) {
    ZARN_RETURN_IF_FAILED(addPayload(arguments, &input, &payloadSize));
  } else {
    ZARN_RETURN_IF_FAILED(addHash(arguments, &input));
  }
  const QString mechanism = arguments.getInputValue(ArgNameId::Mechanism).toString();
  input.insert(QStringLiteral("mechanism_type"),
               mechanism.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(mechanism));

  QJsonObject body;
  body.insert(QStringLiteral("input"), input);
  body.insert(QStringLiteral("meta"), hostMetadata(arguments));
  *document = QJsonDocument(body);

  if (payloadSize >= 0) {
    input.insert(QStringLiteral("payload"),
                 QStringLiteral("<%1 Base64 characters>").arg(payloadSize));
    body.insert(QStringLiteral("input"), input);
  }
  *logText = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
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
  RequestSpec spec(url.toString(), QStringLiteral("POST"));
  spec.setContentKind(ContentKind::Json);

  QJsonDocument document;
  QString logText;
  ZARN_RETURN_IF_FAILED(buildSignRequestDocument(*arguments_, &document, &logText));
  spec.setJsonDocument(document);
  spec.setLogText(logText);

  QNetworkRequest request(resolve(configText(ConfigKey::SigningServerUrl), spec.url()));
  QString reply;
  ZARN_RETURN_IF_FAILED(callServer(AuthMethod::Bearer, request, spec, &reply, true));
  lastResponse_ = reply;
  return Ok;
}

}  // namespace zarn
