// A request body sent in pieces, never put together in memory: text pieces
// and the Base64 text of a caller's buffer. A sign request in payload mode
// would otherwise need a second copy of the data, a third larger by half.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <vector>

namespace zarn {

class BodyParts {
 public:
  BodyParts() = default;
  // A body of one text piece.
  explicit BodyParts(const QByteArray& text) { appendText(text); }

  // The text is shared, not copied (QByteArray's implicit sharing).
  void appendText(const QByteArray& text);
  // Only the pointer is kept: the buffer must outlive every read.
  void appendBase64(const unsigned char* data, qint64 size);

  qint64 size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  // The body is one text piece (or none): it can be sent from that piece.
  bool isSingleText() const;
  // The first text piece; empty when there is none.
  const QByteArray& firstText() const;

  // Copies up to `max` bytes of the body, starting at `offset`, to `out`;
  // returns how many. Any offset may be read at any time, so a transfer can
  // start over.
  qint64 read(qint64 offset, char* out, qint64 max) const;
  // The whole body in one array, for small bodies and tests.
  QByteArray toByteArray() const;

 private:
  struct Part {
    QByteArray text;
    const unsigned char* data = nullptr;  // Base64 source when not null
    qint64 dataSize = 0;
    qint64 start = 0;  // offset of the part in the body
    qint64 size = 0;   // bytes the part contributes
  };
  static qint64 readBase64(const Part& part, qint64 offset, char* out, qint64 max);

  std::vector<Part> parts_;
  qint64 size_ = 0;
};

}  // namespace zarn
