// The request bodies and URL parts the library builds from outside values:
// form fields, query items and path segments decode back to exactly what was
// given, and the sign request body carries the data, the hash and the file
// name as given, with nothing of the data in its log text.
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include "core/io_argument_set.h"
#include "fuzz_support.h"
#include "net/request_body.h"
#include "net/sign_request.h"
#include "net/url_encoding.h"

using namespace zarn;

namespace {

// Percent decoding leaves a plus sign alone, so a space must have been sent as %20 to come back as
// a space.
QString decoded(const QString& part) {
  return QString::fromUtf8(QByteArray::fromPercentEncoding(part.toLatin1()));
}

bool onlyUnreservedOrEscapes(const QString& text) {
  for (const QChar c : text) {
    const ushort u = c.unicode();
    const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                            (u >= '0' && u <= '9') || u == '-' || u == '.' || u == '_' || u == '~';
    // A percent sign is accepted without looking at the digits after it; the callers' decode
    // comparison catches a broken escape.
    if (!unreserved && u != '%') return false;
  }
  return true;
}

// Name, value, name, value ... separated by NUL bytes.
QueryItems itemsOf(const QByteArray& bytes) {
  QueryItems items;
  const QList<QByteArray> parts = bytes.split('\0');
  // A last part without a partner is dropped: "a", "b", "c" give the single item (a, b). Empty
  // input splits into one empty part and so gives no items.
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // Invalid UTF-8 is replaced here, before encoding, so the round trip is compared on the text
    // the library was really given.
    items.append({QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1])});
  }
  return items;
}

void checkForm(const QueryItems& items) {
  RequestSpec form(QStringLiteral("./token"), QStringLiteral("POST"));
  form.setContentKind(ContentKind::Form);
  QMap<QString, QString> expected;
  for (const auto& [name, value] : items) {
    form.addFormField(name, value);
    // A repeated name keeps its last value, here and in the map read back, so duplicates agree
    // only if the body keeps the order of the fields.
    expected.insert(name, value);
  }
  const QString body = QString::fromLatin1(buildRequestBody(form));
  QMap<QString, QString> back;
  for (const QString& pair : body.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
    // The first equals sign separates name from value, so one inside a name has to be escaped or
    // the pair decodes wrongly.
    const int equals = pair.indexOf(QLatin1Char('='));
    back.insert(decoded(pair.left(equals)), decoded(pair.mid(equals + 1)));
  }
  if (!expected.isEmpty() && back != expected) fuzz::fail("form fields decode back", body);
}

void checkQuery(const QueryItems& items) {
  const QString query = encodeQuery(items);
  const QStringList pairs = query.split(QLatin1Char('&'));
  // Splitting an empty string still gives one part, so the counts are compared only when there are
  // items.
  if (items.isEmpty() != query.isEmpty() || (!items.isEmpty() && pairs.size() != items.size())) {
    fuzz::fail("one query pair per item", query);
  }
  // Items are matched by position, so order and repeated names count here, unlike in the map of
  // checkForm.
  for (int i = 0; i < items.size(); ++i) {
    const int equals = pairs[i].indexOf(QLatin1Char('='));
    if (decoded(pairs[i].left(equals)) != items[i].first ||
        decoded(pairs[i].mid(equals + 1)) != items[i].second ||
        !onlyUnreservedOrEscapes(pairs[i].left(equals)) ||
        !onlyUnreservedOrEscapes(pairs[i].mid(equals + 1))) {
      fuzz::fail("a query item decodes back", pairs[i]);
    }
    const QString segment = encodePathSegment(items[i].second);
    // A slash is not in the permitted set, so a value holding one must be escaped and stays a
    // single segment.
    if (decoded(segment) != items[i].second || !onlyUnreservedOrEscapes(segment)) {
      fuzz::fail("a path segment decodes back", segment);
    }
  }
}

void checkSignBody(const QByteArray& bytes, bool payloadMode) {
  // The first NUL separates file name from data: "a.bin", NUL, "xyz" gives the name a.bin and
  // three bytes of data. Without a NUL everything is name and the data is empty.
  const int cut = bytes.indexOf('\0');
  const QString fileName = QString::fromUtf8(cut < 0 ? bytes : bytes.left(cut));
  const QByteArray data = cut < 0 ? QByteArray() : bytes.mid(cut + 1);
  IoArgumentSet arguments;
  arguments.addInput(ArgNameId::FileName, fileName, ArgTypeId::String);
  arguments.addInput(ArgNameId::FileSize, data.size(), ArgTypeId::Number);
  arguments.addInput(ArgNameId::Mechanism, fileName.left(12), ArgTypeId::String);
  SignOperationRecord operation;
  operation.payloadRequired = payloadMode;
  arguments.setSignOperation(operation);
  // Only a pointer is passed, so data is declared before arguments and outlives it.
  arguments.setSignableData(reinterpret_cast<const unsigned char*>(data.constData()),
                            static_cast<std::uint64_t>(data.size()));
  // At most 32 bytes, the length of a SHA-256 hash; shorter data gives a hash of the wrong length,
  // and no data an empty one.
  const QByteArray hash = data.left(32);
  arguments.setPayload(HashPayload{hash, HashAlgorithm::Sha256});
  BodyParts body;
  QString logText;
  if (buildSignRequestBody(arguments, &body, &logText) != Ok) {
    // The one refusal accepted is hash mode with an empty hash; payload mode must build a body
    // even for empty data.
    if (payloadMode || !hash.isEmpty()) fuzz::fail("a sign body can be built");
    return;
  }
  const QJsonObject document = QJsonDocument::fromJson(body.toByteArray()).object();
  const QJsonObject input = document.value("input").toObject();
  if (document.value("meta").toObject().value("file_name").toString() != fileName) {
    fuzz::fail("the file name is sent as given");
  }
  if (payloadMode) {
    const auto payload = QByteArray::fromBase64Encoding(
        input.value("payload").toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!payload || payload.decoded != data) fuzz::fail("the payload is the data");
    // Six bytes make eight Base64 characters; the encoding of less data could turn up in the log
    // text by chance.
    if (data.size() >= 6 && logText.contains(QString::fromLatin1(data.toBase64()))) {
      fuzz::fail("the log text holds nothing of the data");
    }
  } else if (QByteArray::fromBase64(input.value("hash").toString().toLatin1()) != hash) {
    fuzz::fail("the hash is sent as given");
  }
  if (QJsonDocument::fromJson(logText.toUtf8()).isNull()) fuzz::fail("the log text is JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  if (size == 0) {
    return 0;
  }
  const QByteArray rest = fuzz::bytesOf(data + 1, size - 1);
  // The first byte picks the target and is not part of the tested data: 4 % 3 = 1, for example,
  // runs the sign body in payload mode.
  switch (data[0] % 3) {
    case 0:
      checkForm(itemsOf(rest));
      checkQuery(itemsOf(rest));
      break;
    case 1:
      checkSignBody(rest, true);
      break;
    default:
      checkSignBody(rest, false);
      break;
  }
  return 0;
}
