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
#include "core/io_argument_set.h"
#include "log_capture.h"
#include "memory_account_store.h"
#include "net/communicator.h"
#include "net/server_api.h"
#include "server_api_harness.h"

namespace zarn {
namespace {

// One row of the table: the configured base URL, the call to make and the full address that must
// come out. The name becomes part of the gtest test name, so it must be unique and hold only
// letters and digits.
struct UrlCase {
  const char* name;
  const char* base;
  // Takes the API and its arguments as parameters because the rows are built before any fixture
  // exists.
  std::function<ReturnCode(ServerApi&, IoArgumentSet&)> run;
  const char* address;
};

class ServerApiUrls : public ::testing::TestWithParam<UrlCase>, public test::ServerApiHarness {
 protected:
  void SetUp() override { wire(QString::fromUtf8(GetParam().base)); }
};

// The call itself has to fail, as nothing listens; the logged address is the result under test.
TEST_P(ServerApiUrls, ResolvesAgainstTheSigningServer) {
  test::LogCapture capture;
  EXPECT_EQ(GetParam().run(api_, arguments_), CommunicationError);
  const QString expected = QStringLiteral("Request address \"") +
                           QString::fromUtf8(GetParam().address) + QLatin1Char('"');
  // Joining all matching lines also checks their number: a second request would add "|" and
  // another address, and the comparison would fail.
  EXPECT_EQ(capture.lines(log::Level::Debug)
                .filter(QStringLiteral("Request address"))
                .join(QLatin1Char('|'))
                .toStdString(),
            expected.toStdString());
}

// The flag is only there to receive the answer. No reply arrives in these tests, so its value is
// not looked at.
ReturnCode generic(ServerApi& api, IoArgumentSet&, const char* user) {
  bool isGeneric = false;
  return api.queryUserIsGeneric(QString::fromUtf8(user), &isGeneric);
}

// The first two rows differ only in the final slash of the base. Relative resolution replaces
// whatever follows the last slash, so "users" against ".../api/" gives "/api/users", but against
// ".../api" it gives "/users". A configured base therefore needs its slash to keep the last
// folder.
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
                                // Each of these characters would change the URL's structure if
                                // sent raw: "/" starts a new segment, "?" the query, "#" a
                                // fragment and "%" an escape. Encoded, the name stays one segment
                                // and the real query still follows it.
                                return generic(api, a, "a/b?c#d%e");
                              },
                              "https://127.0.0.1:1/api/users/a%2Fb%3Fc%23d%25e?action=generic"},
                      UrlCase{"SignOperationGuid", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet&) {
                                SignOperationRecord record;
                                // Left raw, "../x" would climb out of "signops/" and resolve to
                                // "/api/x". Encoding the slash keeps the dots as part of an
                                // ordinary segment.
                                return api.querySignOperation(QStringLiteral("../x"), &record);
                              },
                              "https://127.0.0.1:1/api/signops/..%2Fx"},
                      UrlCase{"RequestById", "https://127.0.0.1:1/api/",
                              [](ServerApi& api, IoArgumentSet& a) {
                                // The id travels through the argument set, not as a parameter, so
                                // it has to be set before the call.
                                a.setRequestId(QStringLiteral("r/1?"));
                                return api.queryRequestById();
                              },
                              "https://127.0.0.1:1/api/requests/r%2F1%3F"}),
    [](const ::testing::TestParamInfo<UrlCase>& param) { return param.param.name; });

}  // namespace
}  // namespace zarn
