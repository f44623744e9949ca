/*
 * Checks that decodeRsaPublicKey gives the same EVP_PKEY again for equal DER bytes, a different
 * one for other bytes, and null for bytes that do not decode. The numbers recorded when the keys
 * were generated serve as the reference.
 */
#include "crypto/rsa_key_cache.h"

#include <gtest/gtest.h>

#include <vector>

#include "rsa_check.h"

namespace zarn {
namespace {

using test::PkeyPtr;

// Takes over one reference per call: two calls may return the same pointer, and then both owners
// release it.
PkeyPtr decoded(const QByteArray& der) { return PkeyPtr(decodeRsaPublicKey(der)); }

TEST(RsaKeyCache, TheSameBytesGiveTheKeptKeyAndOtherBytesTheirOwn) {
  const test::GeneratedKey first = test::generateKeyPair(2048);
  const test::GeneratedKey second = test::generateKeyPair(2048);
  // The three results are held at once, since the address of a freed key could be used again and
  // make the pointer comparisons meaningless.
  const PkeyPtr a = decoded(first.der);
  const PkeyPtr again = decoded(first.der);
  const PkeyPtr b = decoded(second.der);
  ASSERT_TRUE(a && again && b);
  EXPECT_EQ(a.get(), again.get());
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(test::numbersOf(a.get()), first.numbers);
  EXPECT_EQ(test::numbersOf(b.get()), second.numbers);
}

TEST(RsaKeyCache, BytesThatDoNotDecodeGiveNoKeyEachTime) {
  const test::GeneratedKey key = test::generateKeyPair(2048);
  const QByteArray cut = key.der.left(key.der.size() / 2);
  EXPECT_EQ(decodeRsaPublicKey(cut), nullptr);
  // Asked a second time, because a failed decode must not be remembered as a key.
  EXPECT_EQ(decodeRsaPublicKey(cut), nullptr);
  EXPECT_EQ(decodeRsaPublicKey(QByteArray()), nullptr);
}

// More keys than are kept: every one still decodes to its own numbers, and
// a key handed out stays good after the kept ones were let go.
TEST(RsaKeyCache, ManyKeysEachDecodeToTheirOwnNumbers) {
  std::vector<test::GeneratedKey> keys;
  for (int i = 0; i < 40; ++i) {
    keys.push_back(test::generateKeyPair(1024));
  }
  const PkeyPtr held = decoded(keys.front().der);
  for (int round = 0; round < 2; ++round) {
    for (const test::GeneratedKey& key : keys) {
      const PkeyPtr decodedKey = decoded(key.der);
      ASSERT_TRUE(decodedKey);
      EXPECT_EQ(test::numbersOf(decodedKey.get()), key.numbers);
    }
  }
  EXPECT_EQ(test::numbersOf(held.get()), keys.front().numbers);
}

}  // namespace
}  // namespace zarn
