/*
 * Keeps a request's headers in the order they were first set, finds them by a linear search, and
 * wipes a value before it is replaced or destroyed.
 */
#include "net/http_request.h"

#include "core/wipe.h"

namespace zarn {

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

HttpRequest::~HttpRequest() {
  for (auto& header : headers_) {
    wipe(header.second);
  }
}

void HttpRequest::setRawHeader(const QByteArray& name, const QByteArray& value) {
  for (auto& header : headers_) {
    if (sameName(header.first, name)) {
      wipe(header.second);
      // The entry keeps its place and the spelling of its first setting.
      header.second = value;
      return;
    }
  }
  headers_.emplace_back(name, value);
}

QByteArray HttpRequest::rawHeader(const QByteArray& name) const {
  for (const auto& header : headers_) {
    if (sameName(header.first, name)) {
      return header.second;
    }
  }
  return QByteArray();
}

}  // namespace zarn
