// One request as the server layer builds it: the absolute URL and the header
// lines it adds (credentials among them). The transport adds the headers of
// every request (User-Agent, Content-Type) on its own.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <utility>
#include <vector>

namespace zarn {

using HeaderList = std::vector<std::pair<QByteArray, QByteArray>>;

class HttpRequest {
 public:
  HttpRequest() = default;
  explicit HttpRequest(const QUrl& url) : url_(url) {}
  // Header values can hold a password or a token: they are wiped.
  ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  const QUrl& url() const { return url_; }
  void setUrl(const QUrl& url) { url_ = url; }

  // Replaces a header of the same name (compared without regard to case),
  // so that a resent request carries one Authorization line.
  void setRawHeader(const QByteArray& name, const QByteArray& value);
  // The value, or a null array when the header is not set.
  QByteArray rawHeader(const QByteArray& name) const;
  const HeaderList& rawHeaders() const { return headers_; }

 private:
  QUrl url_;
  HeaderList headers_;
};

}  // namespace zarn
