// Whose tokens and keys the module shows: each token signs as its own
// account whatever the client configuration or the environment say, a
// token that names no keys shows what its account may sign with, several
// tokens live side by side, and digests are made in software.
#include <QDir>
#include <QFile>
#include <string>

#include "host_account.h"
#include "module_host.h"
#include "pkcs11_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using devdata::kDeskAudit;
using devdata::kSha256;
using devdata::kSha384;

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(content) == content.size();
}

// alice and builder are logged in, builder is the default; only alice may
// sign with desk-audit, so a signature that verifies was made as alice.
class Accounts : public Pkcs11Session {
 protected:
  void SetUp() override {
    Pkcs11Session::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(zarn::test::logIn(devdata::kAlice, devdata::kAlicePassword, server().configPath()));
    int code = 0;
    ASSERT_EQ(zarn_set_default_account(devdata::kBuilder, &code), 0);
  }

  // Signs "report" with desk-audit through a token of ACCOUNT_NAME alice
  // whose client configuration is `client`.
  SignOutput signAsAlice(const QString& client) {
    const QString config = dir() + QStringLiteral("/alice-module.ini");
    EXPECT_TRUE(writeAll(
        config, QStringLiteral("CLIENT_CONFIG = %1\nACCOUNT_NAME = alice\n\n%2")
                    .arg(client, keyByGuidWithFetchedKey(QStringLiteral("audit"), kDeskAudit))
                    .toUtf8()));
    ModuleHost host;
    EXPECT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
    const CK_SESSION_HANDLE session = host.openSession();
    return host.sign(session, host.object(session, CKO_PRIVATE_KEY, "audit"),
                     Mechanism::plain(CKM_SHA384_RSA_PKCS), "report");
  }
};

struct AccountCase {
  const char* label;
  const char* before;       // put before the client configuration's text
  const char* after;        // appended to it
  const char* environment;  // ZARN_ACCOUNT, or null
};

void PrintTo(const AccountCase& c, std::ostream* os) { *os << c.label; }

class AccountTable : public Accounts, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(AccountTable, TheTokenSignsAsItsOwnAccount) {
  const AccountCase& c = GetParam();
  const QString client = dir() + QStringLiteral("/client-variant.ini");
  ASSERT_TRUE(writeAll(
      client, QByteArray(c.before) + readAll(server().configPath()) + "\n" + QByteArray(c.after)));
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir().toUtf8());
  std::unique_ptr<ScopedEnv> environment;
  if (c.environment != nullptr)
    environment = std::make_unique<ScopedEnv>("ZARN_ACCOUNT", QByteArray(c.environment));
  const SignOutput out = signAsAlice(client);
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kDeskAudit, Padding::Pkcs1v15, "SHA384", "report", out.signature));
  // No copy of the client configuration is written anywhere.
  EXPECT_FALSE(QDir(dir()).exists(QStringLiteral("zarn-pkcs11")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AccountTable,
    ::testing::Values(
        AccountCase{"LowerCaseGeneralSection", "", "[general]\nACCOUNT_NAME=builder\n", nullptr},
        AccountCase{"SpacedGeneralSection", "", "[ General ]\nACCOUNT_NAME=builder\n", nullptr},
        AccountCase{"EscapedKey", "", "ACCOUNT%5FNAME=builder\n", nullptr},
        AccountCase{"EnvironmentAccount", "", "", "builder"},
        AccountCase{"ByteOrderMark", "\xEF\xBB\xBF", "ACCOUNT_NAME=builder\n", nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// The call options are the calling thread's and end with the call's scope:
// a host call afterwards is the default account's again.
TEST_F(Accounts, CallOptionsWinForTheirThreadOnly) {
  zarn_call_options options{};
  options.size = sizeof options;
  options.account = "alice";
  int code = 0;
  ASSERT_EQ(zarn_set_call_options(&options, &code), ZARN_STATUS_OK);
  const QByteArray client = server().configPath().toUtf8();
  char* identity = nullptr;
  ASSERT_EQ(zarn_get_identity(client.constData(), &identity, &code), ZARN_STATUS_OK);
  EXPECT_TRUE(QByteArray(identity).contains("alice")) << identity;
  zarn_free(identity);
  zarn_clear_call_options();
  ASSERT_EQ(zarn_get_identity(client.constData(), &identity, &code), ZARN_STATUS_OK);
  EXPECT_TRUE(QByteArray(identity).contains("builder")) << identity;
  zarn_free(identity);

  for (const char* refused : {"bad\nname", ""}) {
    options.account = refused;
    options.size = refused[0] == '\0' ? 4 : sizeof options;  // too small for `account`
    EXPECT_EQ(zarn_set_call_options(&options, &code), ZARN_STATUS_FAILED);
    EXPECT_EQ(static_cast<std::uint32_t>(code), ZARN_CODE_INVALID_INPUT);
  }
  EXPECT_EQ(zarn_set_call_options(nullptr, &code), ZARN_STATUS_FAILED);

  // The retry attempts win over the library's setting: one 503 ends a call
  // that may try only once, and not one with the usual attempts.
  identity = nullptr;
  const ScopedEnv quick("ZARN_RETRY_DELAY_MS", "0");
  for (const int attemptsAllowed : {1, 0}) {
    SCOPED_TRACE(attemptsAllowed);
    options = zarn_call_options{};
    options.size = sizeof options;
    options.retry_attempts = attemptsAllowed;
    ASSERT_EQ(zarn_set_call_options(&options, &code), ZARN_STATUS_OK);
    server().addFault({{"kind", "status"},
                       {"status", 503},
                       {"path", server().signingPath(QStringLiteral("P2"))}});
    const int status = zarn_get_identity(client.constData(), &identity, &code);
    zarn_free(identity);
    identity = nullptr;
    zarn_clear_call_options();
    server().clearFaults();
    EXPECT_EQ(status, attemptsAllowed == 1 ? ZARN_STATUS_FAILED : ZARN_STATUS_OK);
  }
}

using Discovery = Pkcs11Session;

// A token without key sections shows every sign operation builder signs
// with, under its name and its GUID's bytes, with certificates from
// CERTIFICATE_DIR by GUID or by name.
TEST_F(Discovery, KeysAreFoundAtTheServiceWithCertificatesFromTheDirectory) {
  const QString certs = dir() + QStringLiteral("/certs");
  ASSERT_TRUE(QDir().mkpath(certs));
  ASSERT_TRUE(QFile::copy(certificateFile(kSha256),
                          certs + QStringLiteral("/%1.pem").arg(QLatin1String(kSha256.guid))));
  ASSERT_TRUE(QFile::copy(certificateFile(kSha384),
                          certs + QStringLiteral("/%1.pem").arg(QLatin1String(kSha384.name))));
  // A link is not followed: the folder may be one that others can write to.
  ASSERT_TRUE(
      QFile::link(certificateFile(devdata::kSha512),
                  certs + QStringLiteral("/%1.pem").arg(QLatin1String(devdata::kSha512.name))));
  const QString config =
      writeModuleConfig(QString(), QStringLiteral("CERTIFICATE_DIR = %1\n").arg(certs));
  server().clearRequests();
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(server().requests().empty());
  const CK_SESSION_HANDLE session = host.openSession();

  for (const devdata::SignOp& op :
       {devdata::kSha256, devdata::kSha384, devdata::kSha512, devdata::kAsync, devdata::kRsa3072}) {
    SCOPED_TRACE(op.name);
    const CK_OBJECT_HANDLE key = host.object(session, CKO_PRIVATE_KEY, QByteArray(op.name));
    ASSERT_NE(key, 0u) << moduleLog().toStdString();
    EXPECT_EQ(host.attribute(session, key, CKA_ID).toHex(), QByteArray(op.guid).replace('-', ""));
  }
  // builder only approves desk-audit and views desk-viewonly.
  EXPECT_EQ(host.object(session, CKO_PRIVATE_KEY, QByteArray(kDeskAudit.name)), 0u);
  EXPECT_EQ(host.object(session, CKO_PRIVATE_KEY, QByteArray(devdata::kDeskViewOnly.name)), 0u);
  EXPECT_NE(host.object(session, CKO_CERTIFICATE, QByteArray(kSha256.name)), 0u);
  EXPECT_NE(host.object(session, CKO_CERTIFICATE, QByteArray(kSha384.name)), 0u);
  EXPECT_EQ(host.object(session, CKO_CERTIFICATE, QByteArray(devdata::kSha512.name)), 0u);
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("fw-release-sha512.pem\" cannot be read")))
      << moduleLog().toStdString();

  const std::size_t lookups = server().requests().size();
  const SignOutput out =
      host.sign(session, host.object(session, CKO_PRIVATE_KEY, QByteArray(kSha384.name)),
                Mechanism::plain(CKM_SHA384_RSA_PKCS), "found");
  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  EXPECT_TRUE(verifies(kSha384, Padding::Pkcs1v15, "SHA384", "found", out.signature));
  // Once per process: later searches ask nothing.
  host.find(session, {});
  EXPECT_EQ(server().requests().size(), lookups + 2);  // the sign operation and the post
}

// Two tokens, two accounts, one slot each, in one process.
TEST_F(Accounts, TwoTokensSignAsTheirAccountsInOneProgram) {
  const QString config =
      writeModuleConfig(QStringLiteral("[token:personal]\nACCOUNT_NAME = alice\n\n") +
                        keyByGuidWithFetchedKey(QStringLiteral("audit"), kDeskAudit) +
                        QStringLiteral("[token:generic]\nACCOUNT_NAME = builder\n\n") +
                        keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  CK_ULONG count = 0;
  ASSERT_EQ(host.f()->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  ASSERT_EQ(count, 2u);
  struct Expected {
    CK_SLOT_ID slot;
    const char* label;
    const char* key;
    devdata::SignOp op;
    const char* digest;
    CK_MECHANISM_TYPE mechanism;
  };
  for (const Expected& e :
       {Expected{0, "personal", "audit", kDeskAudit, "SHA384", CKM_SHA384_RSA_PKCS},
        Expected{1, "generic", "release", kSha256, "SHA256", CKM_SHA256_RSA_PKCS}}) {
    SCOPED_TRACE(e.label);
    CK_TOKEN_INFO info{};
    ASSERT_EQ(host.f()->C_GetTokenInfo(e.slot, &info), static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info.label), 32).trimmed(),
              QByteArray(e.label));
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(host.f()->C_OpenSession(e.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
              static_cast<CK_RV>(CKR_OK));
    // Each token has its own keys only.
    EXPECT_EQ(host.find(session, {}).size(), e.slot == 0 ? 2u : 3u);
    const SignOutput out =
        host.sign(session, host.object(session, CKO_PRIVATE_KEY, QByteArray(e.key)),
                  Mechanism::plain(e.mechanism), "both");
    ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
    EXPECT_TRUE(verifies(e.op, Padding::Pkcs1v15, e.digest, "both", out.signature));
  }
  EXPECT_EQ(host.f()->C_GetTokenInfo(2, nullptr), static_cast<CK_RV>(CKR_SLOT_ID_INVALID));
}

using Digests = Pkcs11Session;

TEST_F(Digests, AreMadeInSoftwareInOneOrSeveralParts) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE session = host.openSession();
  server().clearRequests();
  QByteArray data("what Java hashes before it signs with PSS");
  for (const auto& [type, name] : {std::pair<CK_MECHANISM_TYPE, const char*>{CKM_SHA256, "SHA256"},
                                   {CKM_SHA384, "SHA384"},
                                   {CKM_SHA512, "SHA512"}}) {
    SCOPED_TRACE(name);
    CK_MECHANISM mechanism{type, nullptr, 0};
    ASSERT_EQ(host.f()->C_DigestInit(session, &mechanism), static_cast<CK_RV>(CKR_OK));
    CK_ULONG length = 0;
    ASSERT_EQ(host.f()->C_Digest(session, bytes(data), data.size(), nullptr, &length),
              static_cast<CK_RV>(CKR_OK));
    QByteArray digest(static_cast<int>(length), '\0');
    ASSERT_EQ(host.f()->C_Digest(session, bytes(data), data.size(), bytes(digest), &length),
              static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(digest, digestOf(name, data));

    ASSERT_EQ(host.f()->C_DigestInit(session, &mechanism), static_cast<CK_RV>(CKR_OK));
    QByteArray first = data.left(10);
    QByteArray rest = data.mid(10);
    ASSERT_EQ(host.f()->C_DigestUpdate(session, bytes(first), first.size()),
              static_cast<CK_RV>(CKR_OK));
    ASSERT_EQ(host.f()->C_DigestUpdate(session, bytes(rest), rest.size()),
              static_cast<CK_RV>(CKR_OK));
    QByteArray parts(static_cast<int>(length), '\0');
    CK_ULONG partsLength = length - 1;
    EXPECT_EQ(host.f()->C_DigestFinal(session, bytes(parts), &partsLength),
              static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL));
    partsLength = length;
    ASSERT_EQ(host.f()->C_DigestFinal(session, bytes(parts), &partsLength),
              static_cast<CK_RV>(CKR_OK));
    EXPECT_EQ(parts, digestOf(name, data));
  }
  CK_MECHANISM sha1{CKM_SHA_1, nullptr, 0};
  EXPECT_EQ(host.f()->C_DigestInit(session, &sha1), static_cast<CK_RV>(CKR_MECHANISM_INVALID));
  EXPECT_TRUE(server().requests().empty());
}

}  // namespace
}  // namespace zarn::test
