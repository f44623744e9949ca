// A call that runs without a web API definition, or without an entry it
// needs, still goes to the base URLs, as a deployment may serve its API
// there; a warning naming WEB_API_DEF says so and explains the failure in
// the call's error detail.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "devserver.h"
#include "host_account.h"
#include "host_home.h"
#include "library_text.h"
#include "log_watch.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

using namespace devdata;

class WebApiWarning : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  // A copy of the server's definition without q_path / id.
  QString definitionWithout(const char* id) const {
    QFile source(server.webApiDefPath());
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QJsonObject definition = QJsonDocument::fromJson(source.readAll()).object();
    QJsonObject paths = definition.value("q_path").toObject();
    paths.remove(QLatin1String(id));
    definition.insert("q_path", paths);
    const QString path = server.dir() + QStringLiteral("/webapi-without-%1.json").arg(id);
    QFile target(path);
    EXPECT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(QJsonDocument(definition).toJson());
    return path;
  }

  std::vector<RecordedRequest> signingRequests() const {
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& request : server.requests())
      if (request.listener == QLatin1String("signing")) out.push_back(request);
    return out;
  }

  HostHome home;
  DevServer server;
};

struct WarningCase {
  const char* name;
  const char* webApiDef;  // "" removes the key; "P2" a definition without it
  const char* warning;
};

class DefinitionMissing : public WebApiWarning,
                          public ::testing::WithParamInterface<WarningCase> {};

TEST_P(DefinitionMissing, ExplainsTheFailedCall) {
  const QString def = QString::fromLatin1(GetParam().webApiDef);
  QString value = def;
  if (def == QLatin1String("P2")) value = definitionWithout("P2");
  if (def == QLatin1String("absent")) value = server.dir() + QStringLiteral("/absent.json");
  const QByteArray config = server.writeConfig({{"WEB_API_DEF", value}}).toUtf8();
  server.clearRequests();
  const LogWatch log;
  LibraryText identity;
  int code = -1;

  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));

  // The request went to the base URL's own directory and was refused.
  const auto sent = signingRequests();
  ASSERT_EQ(1u, sent.size());
  const QString detail = QString::fromUtf8(zarn_last_error());
  EXPECT_TRUE(detail.startsWith(QStringLiteral("Communication error"))) << detail.toStdString();
  const int warning = detail.indexOf(QStringLiteral("; warning: "));
  ASSERT_GT(warning, 0) << detail.toStdString();
  EXPECT_TRUE(detail.mid(warning).contains(QLatin1String(GetParam().warning)))
      << detail.toStdString();
  EXPECT_TRUE(detail.mid(warning).contains(QStringLiteral("WEB_API_DEF"))) << detail.toStdString();
  EXPECT_TRUE(log.appended().contains(QLatin1String(GetParam().warning)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefinitionMissing,
    ::testing::Values(WarningCase{"NotSet", "", "WEB_API_DEF is not set, so every endpoint path"},
                      WarningCase{"Unreadable", "absent", "could not be read, so every endpoint"},
                      WarningCase{"EntryMissing", "P2", R"(has no text at "q_path" "P2")"}),
    [](const auto& param) { return std::string(param.param.name); });

// The configuration's reader decodes "\n" in a value: the path of the
// definition goes into the warning quoted and escaped, and writes no line
// of its own into the log.
TEST_F(WebApiWarning, ANewlineInThePathForgesNoLogLine) {
  const QString value = server.dir() + QStringLiteral("/absent.json\\nFORGED ERROR line");
  const QByteArray config = server.writeConfig({{"WEB_API_DEF", value}}).toUtf8();
  const LogWatch log;
  LibraryText identity;
  int code = -1;
  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));
  const QString text = log.appended();
  EXPECT_TRUE(text.contains(QStringLiteral("absent.json\\nFORGED ERROR line\" could not be read")))
      << text.toStdString();
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    EXPECT_FALSE(line.startsWith(QStringLiteral("FORGED"))) << line.toStdString();
  }
  EXPECT_FALSE(QString::fromUtf8(zarn_last_error()).contains(QLatin1Char('\n')));
}

// The warning is logged for a call that succeeds too, but the call leaves no
// error detail.
TEST_F(WebApiWarning, ASuccessfulCallOnlyLogsIt) {
  const QByteArray config = server.writeConfig({{"WEB_API_DEF", definitionWithout("P4")}}).toUtf8();
  const LogWatch log;
  LibraryText identity;
  int code = -1;

  ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));
  EXPECT_STREQ("", zarn_last_error());
  // Identity needs P2 alone: the missing P4 is never looked up.
  EXPECT_FALSE(log.appended().contains(QStringLiteral("\"P4\"")));
}

}  // namespace
}  // namespace zarn::test
