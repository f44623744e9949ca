#include "net/web_api_definition.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <QFile>
#include <QTemporaryDir>

#include "log_capture.h"

namespace zarn {
namespace {

class WebApiDefinitionTest : public ::testing::Test {
 protected:
  QString write(const QByteArray& content) {
    const QString path = dir_.filePath(QStringLiteral("webapi.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  QTemporaryDir dir_;
  test::LogCapture capture_;
};

TEST_F(WebApiDefinitionTest, LooksUpStringsOfTheThreeGroups) {
  WebApiDefinition definition;
  ASSERT_TRUE(definition.load(write(
      R"({"q_path":{"P1":"signops","P2":7},"q_key":{"K1":"action"},"q_val":{"V3":"SPID"},"other":{}})")));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P1"), QStringLiteral("signops"));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kKey, "K1"), QStringLiteral("action"));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kValue, "V3"), QStringLiteral("SPID"));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P2"), QString());  // not a string
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P3"), QString());  // missing
  EXPECT_TRUE(capture_.lines(log::Level::Error).isEmpty());
}

TEST_F(WebApiDefinitionTest, GroupThatIsNotAnObjectReadsEmpty) {
  WebApiDefinition definition;
  ASSERT_TRUE(definition.load(write(R"({"q_path":["P1"],"q_key":{"K1":"k"}})")));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P1"), QString());
  EXPECT_EQ(definition.lookup(WebApiDefinition::kKey, "K1"), QStringLiteral("k"));
}

TEST_F(WebApiDefinitionTest, TextEndsAtFirstNul) {
  WebApiDefinition definition;
  ASSERT_TRUE(definition.load(write(QByteArray(R"({"q_path":{"P1":"a"}})") + '\0' + "junk")));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P1"), QStringLiteral("a"));
}

TEST_F(WebApiDefinitionTest, MissingOrEmptyNameFails) {
  for (const QString& path :
       {QString(), dir_.filePath(QStringLiteral("absent.json")), dir_.path()}) {
    capture_.clear();
    WebApiDefinition definition;
    EXPECT_FALSE(definition.load(path));
    EXPECT_EQ(
        capture_.lines(log::Level::Error),
        QStringList({QStringLiteral("Filename is not valid, network details could not be parsed"),
                     QStringLiteral("Json Parsing failed!")}));
    EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P1"), QString());
  }
}

TEST_F(WebApiDefinitionTest, CorruptFileFailsAndLeavesEmptyDefinition) {
  WebApiDefinition definition;
  ASSERT_TRUE(definition.load(write(R"({"q_path":{"P1":"a"}})")));
  EXPECT_FALSE(definition.load(write("{not json")));
  const QStringList errors = capture_.lines(log::Level::Error);
  ASSERT_EQ(errors.size(), 3);
  EXPECT_EQ(errors.at(1), QStringLiteral("File corrupt, could not fetch data from Json file"));
  EXPECT_EQ(errors.at(2), QStringLiteral("Json Parsing failed!"));
  EXPECT_EQ(definition.lookup(WebApiDefinition::kPath, "P1"), QString());
}

// Calls of one process share what was parsed, but a definition that changed
// in any way is read again.
TEST_F(WebApiDefinitionTest, AChangedDefinitionIsReadAgain) {
  const QString path = write(R"({"q_path":{"P1":"aaa"}})");
  WebApiDefinition first;
  ASSERT_TRUE(first.load(path));
  EXPECT_EQ(first.lookup(WebApiDefinition::kPath, "P1"), QStringLiteral("aaa"));

  // Same length, same file: only its times tell.
  write(R"({"q_path":{"P1":"bbb"}})");
  const timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), later), 0);
  WebApiDefinition second;
  ASSERT_TRUE(second.load(path));
  EXPECT_EQ(second.lookup(WebApiDefinition::kPath, "P1"), QStringLiteral("bbb"));

  // Another file put in its place.
  const QString other = dir_.filePath(QStringLiteral("other.json"));
  QFile replacement(other);
  ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
  replacement.write(R"({"q_path":{"P1":"ccc"}})");
  replacement.close();
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
  WebApiDefinition third;
  ASSERT_TRUE(third.load(path));
  EXPECT_EQ(third.lookup(WebApiDefinition::kPath, "P1"), QStringLiteral("ccc"));
  EXPECT_TRUE(capture_.lines(log::Level::Error).isEmpty());
}

TEST_F(WebApiDefinitionTest, ABrokenDefinitionIsReportedByEveryCall) {
  const QString path = write("{not json");
  for (int call = 0; call < 2; ++call) {
    WebApiDefinition definition;
    EXPECT_FALSE(definition.load(path));
  }
  EXPECT_EQ(capture_.lines(log::Level::Error).count(QStringLiteral("Json Parsing failed!")), 2);
}

}  // namespace
}  // namespace zarn
