// The client configuration as a host writes it: UTF-8 text, and values that
// are plain text only. A value in QSettings' type notation is refused with
// the key named, before anything is sent; decoding it could exhaust memory.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>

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

// Writes configurations through the dev server, passes their paths to the exported calls and
// judges the outcome by status, code, log text and recorded requests. Before each test the builder
// account is logged in under the server's default configuration, so what is tested afterwards is
// the configuration and not a missing login. The parameterized suite covers values that must be
// refused, the two plain tests non-ASCII text that must be read intact.
class ConfigurationFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logIn(kBuilder, kBuilderPassword, server.configPath())); }

  // Looks only at the "signing" listener and at what was recorded since the last clearRequests();
  // a request to another listener does not count.
  bool nothingSentToTheSigningServer() const {
    for (const RecordedRequest& request : server.requests()) {
      if (request.listener == QLatin1String("signing")) return false;
    }
    return true;
  }

  HostHome home;
  DevServer server;
};

struct TypedValueCase {
  const char* name;
  const char* key;
  const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct.
void PrintTo(const TypedValueCase& c, std::ostream* os) { *os << c.name; }

class TypedValue : public ConfigurationFileTest,
                   public ::testing::WithParamInterface<TypedValueCase> {};

TEST_P(TypedValue, IsInvalidConfigurationAndNothingIsSent) {
  const TypedValueCase& c = GetParam();
  const QByteArray config =
      server.writeConfig({{QLatin1String(c.key), QLatin1String(c.value)}}).toUtf8();
  server.clearRequests();
  const LogWatch log;
  LibraryText identity;
  // Starts at -1 so that a call which leaves the code untouched cannot pass for one that set it.
  int code = -1;

  EXPECT_EQ(1, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(ZARN_CODE_INVALID_CONFIGURATION, codeBits(code)) << std::hex << code;
  EXPECT_TRUE(identity.isNull());
  EXPECT_TRUE(nothingSentToTheSigningServer());
  // The key is part of the expected text, so a message that names another key fails: the second
  // row needs "SERVER_CERT" in it.
  EXPECT_TRUE(log.appended().contains(
      QStringLiteral("Configuration value for \"%1\" is not plain text").arg(QLatin1String(c.key))))
      << log.appended().toStdString();
}

// The row's name becomes the end of the test's name, so names must be unique and hold letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(
    Values, TypedValue,
    ::testing::Values(
        // A list of 2^31-1 elements to QSettings: aborted under ASan, bad_alloc otherwise.
        TypedValueCase{"VariantListOfMaximalLength", "SIGNING_SERVER_URL",
                       R"(@Variant(\0\0\0\t\x7f\xff\xff\xff))"},
        TypedValueCase{"ByteArrayCertificatePath", "SERVER_CERT", "@ByteArray(/etc/ssl/ca.pem)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ConfigurationFileTest, CertificatePathWithNonAsciiLettersIsFound) {
  // The letter takes two bytes in UTF-8. Read as Latin-1 it would become two other letters, and no
  // file lies under that path.
  const QString folder = home.path() + QStringLiteral("/zertifik\u00e4t");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString certificate = folder + QStringLiteral("/ca.crt");
  ASSERT_TRUE(QFile::copy(server.caPath(), certificate));
  const QByteArray config =
      server.writeConfig({{QStringLiteral("SERVER_CERT"), certificate}}).toUtf8();
  LibraryText identity;
  int code = -1;

  EXPECT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));

  EXPECT_EQ(0u, codeBits(code)) << std::hex << code;
}

TEST_F(ConfigurationFileTest, AccountNameWithNonAsciiLettersPicksThatAccount) {
  const QString name = QStringLiteral("j\u00f6rg");
  // This is a copy: the new user reaches the server only with setData(), which must come before
  // authenticate().
  QJsonObject data = server.data();
  QJsonArray users = data.value(QLatin1String("users")).toArray();
  users.append(QJsonObject{{"name", name}, {"password", "j-pass"}, {"generic", false}});
  data.insert(QLatin1String("users"), users);
  server.setData(data);
  const QByteArray config = server.writeConfig({{QStringLiteral("ACCOUNT_NAME"), name}}).toUtf8();
  int code = -1;
  ASSERT_EQ(0, ZARNAUTH::add_account(name.toUtf8().constData(), &code));
  ASSERT_EQ(0,
            ZARNAUTH::authenticate(name.toUtf8().constData(), "j-pass", config.constData(), &code));
  LibraryText identity;

  ASSERT_EQ(0, ZARN::get_identity(config.constData(), identity.out(), &code));

  // The builder account is logged in too, so success alone would not show which account was
  // picked.
  EXPECT_EQ(name, QJsonDocument::fromJson(identity.take()).object().value("name").toString());
}

}  // namespace
}  // namespace zarn::test
