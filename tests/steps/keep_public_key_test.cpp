#include "steps/workflow_steps.h"

#include <gtest/gtest.h>

#include "core/io_argument_set.h"
#include "crypto/public_key.h"
#include "log_capture.h"

namespace zarn {
namespace {

TEST(KeepPublicKey, KeepsItsOwnCopyOfAValidPublicKey) {
  QByteArray raw(256, '\x5a');
  raw[0] = '\xc3';
  raw.append("\x01\x00\x01", 3);
  IoArgumentSet arguments;
  {
    const PublicKey key(raw, 256);
    ASSERT_EQ(keepPublicKey(arguments, key), Ok);
  }
  ASSERT_NE(arguments.publicKey(), nullptr);
  EXPECT_TRUE(arguments.publicKey()->isValid());
  EXPECT_EQ(arguments.publicKey()->modulus(), raw.left(256));
}

TEST(KeepPublicKey, RefusesAnInvalidPublicKey) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  EXPECT_EQ(keepPublicKey(arguments, PublicKey()), PublicKeyError);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{QStringLiteral("Public key object is invalid.")});
}

// The check of returned keys sits here, where both the sign path and the
// public key fetch keep their key, and not in the verifier.
TEST(KeepPublicKey, RefusesAKeyTooWeakToProveAnything) {
  QByteArray raw(256, '\x5a');
  raw[0] = '\xc3';
  raw.append('\x01');  // exponent 1
  test::LogCapture capture;
  IoArgumentSet arguments;
  EXPECT_EQ(keepPublicKey(arguments, PublicKey(raw, 256)), PublicKeyError);
  EXPECT_EQ(arguments.publicKey(), nullptr);
  EXPECT_EQ(
      capture.lines(log::Level::Error),
      QStringList{QStringLiteral("Public key refused: the exponent \"01\" is even or below 3")});
}

}  // namespace
}  // namespace zarn
