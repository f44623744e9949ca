/*
 * Serves a request body as one run of bytes although its pieces stay apart: each append records
 * where its piece starts, and read() finds the piece from that offset. Base64 text is encoded only
 * while it is read, straight from the caller's buffer, so a read that starts inside a group
 * encodes that group again and cuts it.
 */
#include "net/body_parts.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace zarn {

namespace {

// Padded length in whole groups: 3 bytes give 4 characters, 4 bytes give (4 + 2) / 3 * 4 = 8.
constexpr qint64 base64Size(qint64 length) { return (length + 2) / 3 * 4; }

// Whole groups encoded per EVP call: bounded so that the input length fits
// the int that OpenSSL takes.
constexpr qint64 kGroupsPerStep = 1 << 20;

}  // namespace

void BodyParts::appendText(const QByteArray& text) {
  if (text.isEmpty()) {
    return;
  }
  Part part;
  part.text = text;
  part.start = size_;
  part.size = text.size();
  parts_.push_back(part);
  size_ += part.size;
}

void BodyParts::appendBase64(const unsigned char* data, qint64 size) {
  // Not stored, because a null data pointer is what marks a part as text.
  if (data == nullptr || size <= 0) {
    return;
  }
  Part part;
  part.data = data;
  part.dataSize = size;
  part.start = size_;
  part.size = base64Size(size);
  parts_.push_back(part);
  size_ += part.size;
}

bool BodyParts::isSingleText() const {
  return parts_.empty() || (parts_.size() == 1 && parts_.front().data == nullptr);
}

const QByteArray& BodyParts::firstText() const {
  static const QByteArray none;
  for (const Part& part : parts_) {
    if (part.data == nullptr) {
      return part.text;
    }
  }
  return none;
}

qint64 BodyParts::readBase64(const Part& part, qint64 offset, char* out, qint64 max) {
  const qint64 groups = part.size / 4;
  qint64 copied = 0;
  while (copied < max && offset < part.size) {
    const qint64 group = offset / 4;
    const qint64 within = offset % 4;
    const qint64 room = max - copied;
    // EVP_EncodeBlock ends its output with a NUL: encode in place only when
    // that byte still falls inside the caller's buffer.
    if (within == 0 && room > 4) {
      // One byte is reserved for the NUL. With room 10, (10 - 1) / 4 = 2 groups go out as 8
      // characters and the NUL lands in the ninth byte.
      const qint64 count = std::min({(room - 1) / 4, groups - group, kGroupsPerStep});
      const qint64 inputBytes = std::min(count * 3, part.dataSize - group * 3);
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out + copied), part.data + group * 3,
                      static_cast<int>(inputBytes));
      copied += count * 4;
      offset += count * 4;
      continue;
    }
    // Four characters and the NUL. At offset 6, group 1 is encoded and its last two characters are
    // copied, fewer if room is smaller.
    unsigned char encoded[5];
    const qint64 inputBytes = std::min<qint64>(3, part.dataSize - group * 3);
    EVP_EncodeBlock(encoded, part.data + group * 3, static_cast<int>(inputBytes));
    const qint64 take = std::min(4 - within, room);
    std::memcpy(out + copied, encoded + within, static_cast<std::size_t>(take));
    copied += take;
    offset += take;
  }
  return copied;
}

qint64 BodyParts::read(qint64 offset, char* out, qint64 max) const {
  qint64 copied = 0;
  for (const Part& part : parts_) {
    if (copied >= max) {
      break;
    }
    // Parts follow each other without gaps, so after one part is used up this is the start of the
    // next. An offset at or past the end matches no part and yields 0.
    const qint64 at = offset + copied;
    if (at >= part.start + part.size) {
      continue;
    }
    const qint64 inPart = at - part.start;
    const qint64 room = max - copied;
    if (part.data == nullptr) {
      const qint64 take = std::min(part.size - inPart, room);
      std::memcpy(out + copied, part.text.constData() + inPart, static_cast<std::size_t>(take));
      copied += take;
    } else {
      copied += readBase64(part, inPart, out + copied, room);
    }
  }
  return copied;
}

QByteArray BodyParts::toByteArray() const {
  if (isSingleText()) {
    return firstText();
  }
  QByteArray all(static_cast<int>(size_), Qt::Uninitialized);
  read(0, all.data(), size_);
  return all;
}

}  // namespace zarn
