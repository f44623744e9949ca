/*
 * Checks that a body put together from text and Base64 pieces reads as one run of bytes, however
 * it is cut up. The caller keeps the offset and passes it to each read, so reading can start
 * anywhere; QByteArray::toBase64() supplies the expected text.
 */
#include "net/body_parts.h"

#include <gtest/gtest.h>

#include <vector>

namespace zarn {
namespace {

QByteArray sample(int size) {
  QByteArray data(size, '\0');
  // Repeatable bytes that also use the high bit: index 1 gives 7919 >> 3 = 989, which is 221 as a
  // byte.
  for (int i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7919) >> 3);
  return data;
}

// Every data length modulo 3 (padding), and every read size, including reads
// that split a Base64 group.
TEST(BodyParts, ReadsInAnyPiecesGiveTheAssembledBody) {
  for (int length : {0, 1, 2, 3, 4, 5, 100, 4099}) {
    const QByteArray data = sample(length);
    BodyParts body;
    body.appendText(QByteArrayLiteral("{\"payload\":\""));
    body.appendBase64(reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    body.appendText(QByteArrayLiteral("\"}"));
    const QByteArray expected = "{\"payload\":\"" + data.toBase64() + "\"}";
    EXPECT_EQ(body.size(), expected.size()) << length;
    EXPECT_EQ(body.toByteArray(), expected) << length;
    for (int step : {1, 2, 3, 4, 5, 7, 64, 1000}) {
      QByteArray got;
      std::vector<char> buffer(static_cast<size_t>(step));
      qint64 offset = 0;
      while (true) {
        const qint64 n = body.read(offset, buffer.data(), step);
        // Zero marks the end. The offset moves by what was returned, not by the step, since the
        // last read may be short.
        if (n == 0) break;
        got.append(buffer.data(), static_cast<int>(n));
        offset += n;
      }
      EXPECT_EQ(got, expected) << length << " in steps of " << step;
    }
  }
}

TEST(BodyParts, StartsOverFromAnyOffset) {
  const QByteArray data = sample(50);
  BodyParts body;
  body.appendBase64(reinterpret_cast<const unsigned char*>(data.constData()), data.size());
  const QByteArray expected = data.toBase64();
  char buffer[16];
  // 50 bytes encode to 68 characters, so offset 67 yields only the final one.
  for (int offset : {0, 1, 5, 30, 67}) {
    const qint64 n = body.read(offset, buffer, sizeof buffer);
    EXPECT_EQ(QByteArray(buffer, static_cast<int>(n)), expected.mid(offset, 16)) << offset;
  }
}

TEST(BodyParts, OneTextPieceIsSentAsItIs) {
  const QByteArray text("grant_type=client_credentials&scope=none");
  const BodyParts body(text);
  EXPECT_TRUE(body.isSingleText());
  EXPECT_EQ(body.firstText().constData(), text.constData());  // shared, not copied
  // A body with no pieces counts as a single text too.
  EXPECT_TRUE(BodyParts().isSingleText());
  EXPECT_TRUE(BodyParts().isEmpty());
}

}  // namespace
}  // namespace zarn
