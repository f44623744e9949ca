#include "steps/base64_member.h"

#include <QJsonValue>

namespace zarn {

std::optional<QByteArray> base64Member(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isString()) {
    return std::nullopt;
  }
  const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) {
    return std::nullopt;
  }
  return *decoded;
}

}  // namespace zarn
