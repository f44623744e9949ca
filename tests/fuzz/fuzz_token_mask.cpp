// Masking of token values. For text that parses as JSON the result is the
// masked document, in the text's own layout or written anew; for a reply cut
// short, a token value that stood once in the whole reply does not survive.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz_support.h"
#include "net/token_mask.h"

using namespace zarn;

namespace {

// The strings under token members, whole.
void tokenStrings(const QJsonValue& value, bool underToken, QStringList* out) {
  if (value.isString() && underToken) {
    out->append(value.toString());
  } else if (value.isArray()) {
    for (const QJsonValue& element : value.toArray()) tokenStrings(element, underToken, out);
  } else if (value.isObject()) {
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      tokenStrings(it.value(), underToken || isTokenMemberName(it.key()), out);
    }
  }
}

QJsonValue rootOf(const QJsonDocument& document) {
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::startLogCapture();
  if (size == 0) {
    return 0;
  }
  const QString text = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
  const QString masked = maskTokens(text);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    maskTokens(text.toUtf8());
    return 0;
  }
  if (QJsonDocument::fromJson(masked.toUtf8()) != maskTokenMembers(document)) {
    fuzz::fail("masked JSON is the masked document", masked);
  }
  // The reply cut at a place the first byte picks: the scan of a text that
  // is no JSON must not let a token through either.
  const int cut = static_cast<int>(data[0]) * text.size() / 255;
  const QString cutMasked = maskTokens(text.left(cut));
  QStringList secrets;
  tokenStrings(rootOf(document), false, &secrets);
  for (const QString& secret : secrets) {
    // Only a value that stands once, plainly, in the text can be told apart.
    if (secret.size() < 8 || text.count(secret) != 1 || secret.contains(QLatin1Char('\\')) ||
        secret.contains(QLatin1Char('"'))) {
      continue;
    }
    const QString escapedFree =
        QString::fromUtf8(QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact));
    if (!text.contains(escapedFree.mid(1, escapedFree.size() - 2))) {
      continue;
    }
    if (masked.contains(secret) || cutMasked.contains(secret)) {
      fuzz::fail("no token value survives masking", secret);
    }
  }
  return 0;
}
