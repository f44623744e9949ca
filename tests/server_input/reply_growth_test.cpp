// Replies that would grow on the way in: a compressed body is not inflated,
// a reply nested deeper than 64 levels is refused, and an output re-written
// with indentation stays within a fixed multiple of its reply.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void appendLittleEndian(QByteArray& out, quint32 value) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

// A gzip member of `data`: the deflate stream of qCompress (past Qt's
// length word and zlib's two header bytes, without its Adler-32) between a
// gzip header and trailer.
QByteArray gzip(const QByteArray& data) {
  const QByteArray zlib = qCompress(data, 9);
  QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
  out.append(zlib.mid(6, zlib.size() - 6 - 4));
  appendLittleEndian(out, crc32(data));
  appendLittleEndian(out, static_cast<quint32>(data.size()));
  return out;
}

QByteArray nestedArrays(int depth, const QByteArray& inner = QByteArray()) {
  return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
}

class ReplyGrowth : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  void answerIdentity(QJsonObject fault) {
    fault.insert("kind", "status");
    fault.insert("method", "GET");
    fault.insert("path", server.signingPath(QStringLiteral("P2")));
    fault.insert("status", 200);
    server.addFault(fault);
  }

  HostHome home;
  DevServer server;
  QByteArray config = server.configPath().toUtf8();
};

TEST_F(ReplyGrowth, ACompressedReplyIsNotInflated) {
  // Inflated, this would be a good identity reply of a megabyte.
  const QByteArray identity =
      R"({"name":"builder","padding":")" + QByteArray(1 << 20, 'a') + R"("})";
  const QByteArray compressed = gzip(identity);
  ASSERT_LT(compressed.size(), 4096);
  answerIdentity({{"body_base64", QString::fromLatin1(compressed.toBase64())},
                  {"content_type", "application/json"},
                  {"headers", QJsonObject{{"Content-Encoding", "gzip"}}}});
  server.clearRequests();
  LibraryText out;
  int code = -1;

  EXPECT_EQ(1, ZARN::get_identity(config.constData(), out.out(), &code));

  EXPECT_EQ(ZARN_CODE_INVALID_SERVER_RESPONSE, codeBits(code));
  const auto sent = server.requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(QStringLiteral("identity"),
            sent.front().headers.value(QStringLiteral("accept-encoding")));
}

struct DepthCase {
  const char* name;
  int depth;
  int status;
};

class ReplyDepth : public ReplyGrowth, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(ReplyDepth, DeeperThan64LevelsIsAnInvalidReply) {
  // An object at the top: the identity reply needs its name.
  const QByteArray reply = R"({"name":"builder","x":)" + nestedArrays(GetParam().depth - 1) + "}";
  answerIdentity({{"body", QString::fromLatin1(reply)}, {"content_type", "application/json"}});
  LibraryText out;
  int code = -1;

  EXPECT_EQ(GetParam().status, ZARN::get_identity(config.constData(), out.out(), &code));

  if (GetParam().status == 0) {
    EXPECT_EQ(QJsonDocument::fromJson(reply), QJsonDocument::fromJson(out.take()));
  } else {
    EXPECT_EQ(ZARN_CODE_INVALID_SERVER_RESPONSE, codeBits(code));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyDepth,
                         ::testing::Values(DepthCase{"SixtyFour", 64, 0},
                                           DepthCase{"SixtyFive", 65, 1},
                                           DepthCase{"AThousand", 1000, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

struct GrowthCase {
  const char* name;
  QByteArray inner;  // repeated at the deepest level
};

class OutputGrowth : public ReplyGrowth, public ::testing::WithParamInterface<GrowthCase> {};

// Each value at the deepest level allowed becomes a line indented by some 250
// blanks: the output is then written compact, and is the same document.
TEST_P(OutputGrowth, StaysWithinEightTimesTheReply) {
  QByteArray items;
  for (int i = 0; i < 40000; ++i) items += (i > 0 ? "," : "") + GetParam().inner;
  const QByteArray reply = R"({"name":"builder","x":)" + nestedArrays(61, "[" + items + "]") + "}";
  answerIdentity({{"body", QString::fromLatin1(reply)}, {"content_type", "application/json"}});
  LibraryText out;
  int code = -1;

  ASSERT_EQ(0, ZARN::get_identity(config.constData(), out.out(), &code));

  const QByteArray output = out.take();
  EXPECT_LE(output.size(), 8 * reply.size() + 64 * 1024);
  EXPECT_EQ(QJsonDocument::fromJson(reply), QJsonDocument::fromJson(output));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputGrowth,
                         ::testing::Values(GrowthCase{"EmptyArrays", "[]"},
                                           GrowthCase{"EmptyObjects", "{}"},
                                           GrowthCase{"Zeros", "0"},
                                           GrowthCase{"Members", R"({"a":0})"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Ordinary replies keep the indented form.
TEST_F(ReplyGrowth, AnOrdinaryReplyIsIndented) {
  const QByteArray reply = R"({"name":"builder","teams":[{"id":1,"roles":["a","b"]}]})";
  answerIdentity({{"body", QString::fromLatin1(reply)}, {"content_type", "application/json"}});
  LibraryText out;
  int code = -1;

  ASSERT_EQ(0, ZARN::get_identity(config.constData(), out.out(), &code));

  EXPECT_EQ(QJsonDocument::fromJson(reply).toJson(QJsonDocument::Indented), out.take());
}

}  // namespace
}  // namespace zarn::test
