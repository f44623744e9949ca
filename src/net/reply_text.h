// The last reply of the server layer, kept as the bytes that came (a query's
// reply) or as text (the token and sign replies): the text of a large reply
// is made from its bytes only when someone reads it as text, since UTF-8 to
// UTF-16 and back is a good part of what such a reply costs. It reads like
// the QString it replaces.
#pragma once

#include <QByteArray>
#include <QString>

#include "core/wipe.h"

namespace zarn {

class ReplyText {
 public:
  ReplyText& operator=(const QString& text) {
    wipe(bytes_);
    indented_.clear();
    text_ = text;
    decoded_ = true;
    return *this;
  }
  // A reply's bytes (UTF-8, up to its first NUL), with Qt's indented form
  // of them when that was made already (or an empty array).
  void setBytes(const QByteArray& bytes, const QByteArray& indented) {
    wipe(text_);
    bytes_ = bytes;
    indented_ = indented;
    decoded_ = false;
  }

  const QString& text() const {
    if (!decoded_) {
      text_ = QString::fromUtf8(bytes_);
      decoded_ = true;
    }
    return text_;
  }
  operator const QString&() const { return text(); }  // NOLINT: reads as the text

  // The bytes of a reply kept as bytes; empty for one kept as text.
  const QByteArray& bytes() const { return bytes_; }
  const QByteArray& indented() const { return indented_; }
  bool isEmpty() const { return decoded_ ? text_.isEmpty() : bytes_.isEmpty(); }

  friend void wipe(ReplyText& reply) {
    wipe(reply.bytes_);
    wipe(reply.text_);
    reply.indented_.clear();
    reply.decoded_ = true;
  }

 private:
  QByteArray bytes_;
  QByteArray indented_;
  mutable QString text_;
  mutable bool decoded_ = true;
};

}  // namespace zarn
