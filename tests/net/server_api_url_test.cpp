// Endpoint URLs as the transport resolves them. The signing server URL points
// to a closed loopback port: the request is refused at once, after the
// transport has logged the address it was sent to.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <memory>

#include "config/configuration_set.h"
#include "frame/io_argument_set.h"
#include "log_capture.h"
#include "memory_account_store.h"
#include "net/communicator.h"
#include "net/server_api.h"

namespace zarn {
namespace {

constexpr const char kDefinition[] = R"({
  "q_path": {"P1": "signops", "P2": "users", "P3": "projects", "P4": "requests",
             "P5": "token", "P6": "keys", "P7": "oauth"},
  "q_key": {"K1": "action", "K2": "tags", "K3": "project", "K5": "view", "K6": "proj"},
  "q_val": {"V1": "sign", "V2": "perms", "V3": "SPID", "V4": "CID", "V5": "KID",
            "V7": "search", "V8": "pubkey", "V9": "generic"}
})";

struct UrlCase {
  const char* name;
  const char* base;
  std::function<ReturnCode(ServerApi&, IoArgumentSet&)> run;
  const char* address;
};

class ServerApiUrls : public ::testing::TestWithParam<UrlCase> {
 protected:
  void SetUp() override {
    const QString definitionPath = dir_.filePath(QStringLiteral("webapi.json"));
    QFile definition(definitionPath);
    ASSERT_TRUE(definition.open(QIODevice::WriteOnly));
    definition.write(kDefinition);
    definition.close();

    const QString iniPath = dir_.filePath(QStringLiteral("client.ini"));
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream(&ini) << "SIGNING_SERVER_URL=" << GetParam().base << "\n"
                      << "AUTH_SERVER_URL=https://127.0.0.1:1/auth/\n"
                      << "AUTH_API_VER=v2\nORIGIN=https://origin.example\n"
                      << "LOG_LEVEL=DEBUG\nSERVER_CERT=ca.pem\nACCOUNT_NAME=alice\n"
                      << "WEB_API_DEF=" << definitionPath << "\n";
    ini.close();
    auto configuration = std::make_unique<ConfigurationSet>(iniPath);
    ASSERT_EQ(configuration->loadValues(), Ok);
    arguments_.setConfiguration(std::move(configuration));
    arguments_.setAccountName(QStringLiteral("alice"));
    accounts_.tokens.insert(QStringLiteral("alice"), QStringLiteral("tok"));

    api_.setArgumentSet(&arguments_);
    api_.setAccountStore(&accounts_);
    api_.loadDefinition(definitionPath);
    ASSERT_EQ(api_.setCommunicator(&communicator_), Ok);
  }

  QTemporaryDir dir_;
  IoArgumentSet arguments_;
  test::MemoryAccountStore accounts_;
  Communicator communicator_;
  ServerApi api_;
};

TEST_P(ServerApiUrls, ResolvesAgainstTheSigningServer) {
  test::LogCapture capture;
  EXPECT_EQ(GetParam().run(api_, arguments_), CommunicationError);
  const QString expected = QStringLiteral("Request address \"") +
                           QString::fromUtf8(GetParam().address) + QLatin1Char('"');
  EXPECT_EQ(capture.lines(log::Level::Debug)
                .filter(QStringLiteral("Request address"))
                .join(QLatin1Char('|'))
                .toStdString(),
            expected.toStdString());
}

ReturnCode generic(ServerApi& api, IoArgumentSet&, const char* user) {
  bool isGeneric = false;
  return api.queryUserIsGeneric(QString::fromUtf8(user), &isGeneric);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerApiUrls,
    ::testing::Values(UrlCase{"IdentityBaseWithSlash", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet&) { return api.queryIdentity(); },
                              "https://127.0.0.1:1/api/users"},
                      UrlCase{"IdentityBaseWithoutSlash", "https://127.0.0.1:1/api",
                              [](ServerApi& api, IoArgumentSet&) { return api.queryIdentity(); },
                              "https://127.0.0.1:1/users"},
                      UrlCase{"Permissions", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet&) { return api.queryPermissions(); },
                              "https://127.0.0.1:1/api/users?action=perms"},
                      UrlCase{"GenericUserStaysOneSegment", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet& a) {
                                return generic(api, a, "a/b?c#d%e");
                              },
                              "https://127.0.0.1:1/api/users/a%2Fb%3Fc%23d%25e?action=generic"},
                      UrlCase{"SignOperationGuid", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet&) {
                                SignOperationRecord record;
                                return api.querySignOperation(QStringLiteral("../x"), &record);
                              },
                              "https://127.0.0.1:1/api/signops/..%2Fx"},
                      UrlCase{"RequestById", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet& a) {
                                a.setRequestId(QStringLiteral("r/1?"));
                                return api.queryRequestById();
                              },
                              "https://127.0.0.1:1/api/requests/r%2F1%3F"}),
    [](const ::testing::TestParamInfo<UrlCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zarn
