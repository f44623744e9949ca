// zarn account: the local account file, logging in, and keeping the password
// out of everything the command shows or writes.
#include <QJsonArray>
#include <QProcessEnvironment>

#include "cli_test.h"

namespace zarn::test {
namespace {

// Adds two helpers that read the account listing back through the command itself, so the tests
// judge the stored accounts by what a user would be shown.
class AccountTest : public CliTest {
 protected:
  // Runs the command anew on each call, so it shows the state at that moment. A failed run is
  // recorded as a test failure, but the caller carries on with whatever could be parsed.
  QJsonArray listed() {
    const ZarnResult result = zarn_.run({"account", "list"});
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    return json(result.out).value(QLatin1String("accounts")).toArray();
  }

  // The names are sorted, so comparisons do not depend on the order of the listing. With
  // `onlyDefault` the result is still a list, so a second account wrongly marked as default would
  // show up.
  static QStringList names(const QJsonArray& accounts, bool onlyDefault = false) {
    QStringList result;
    for (const QJsonValue& entry : accounts) {
      const QJsonObject account = entry.toObject();
      if (!onlyDefault || account.value(QLatin1String("default")).toBool()) {
        result << account.value(QLatin1String("username")).toString();
      }
    }
    result.sort();
    return result;
  }
};

TEST_F(AccountTest, FreshHomeListsNoAccounts) {
  EXPECT_TRUE(listed().isEmpty());
  const ZarnResult summary = zarn_.run({"account", "list", "--summary"});
  EXPECT_EQ(summary.exitCode, 0);
  // An empty listing is said in words, so a user can tell it from a command that printed nothing.
  EXPECT_EQ(summary.out, QByteArray("no accounts\n"));
}

TEST_F(AccountTest, AddDefaultRemoveShowInTheListing) {
  ASSERT_EQ(zarn_.run({"account", "add", "alice"}).exitCode, 0);
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
  EXPECT_EQ(names(listed()), (QStringList{"alice", "builder"}));

  // alice was added first and is the default until here. The check that follows expects builder
  // alone, so alice must have lost the mark.
  ASSERT_EQ(zarn_.run({"account", "default", "builder"}).exitCode, 0);
  EXPECT_EQ(names(listed(), true), QStringList{"builder"});
  EXPECT_EQ(zarn_.run({"account", "list", "--summary"}).out,
            QByteArray("alice\nbuilder (default)\n"));

  ASSERT_EQ(zarn_.run({"account", "remove", "alice"}).exitCode, 0);
  EXPECT_EQ(names(listed()), QStringList{"builder"});
}

// A command that must fail and the text that its error output must contain. `setup` is one command
// to run beforehand, or empty when a fresh home will do.
struct AccountFailureCase {
  QStringList setup;
  QStringList args;
  const char* code;
};

// AccountTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base and make the class ambiguous.
class AccountFailureTest : public AccountTest,
                           public ::testing::WithParamInterface<AccountFailureCase> {};

TEST_P(AccountFailureTest, ExitsOneWithCodeAndMessage) {
  if (!GetParam().setup.isEmpty()) {
    // The preparation has to succeed, or the failure below could come from a missing account
    // instead of the case itself.
    ASSERT_EQ(zarn_.run(GetParam().setup).exitCode, 0);
  }
  const ZarnResult result = zarn_.run(GetParam().args);
  EXPECT_EQ(result.exitCode, 1);
  // Standard output stays empty on failure, so a script that reads it cannot take an error message
  // for a result.
  EXPECT_TRUE(result.out.isEmpty()) << result.out.constData();
  EXPECT_TRUE(result.err.contains(GetParam().code)) << result.err.constData();
}

// The first row adds the same name twice. The last passes an empty name, which is an argument that
// is present but unusable, and is checked by its code alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountFailureTest,
    ::testing::Values(
        AccountFailureCase{{"account", "add", "alice"},
                           {"account", "add", "alice"},
                           "0x00020006 User name was already taken in the local account container"},
        AccountFailureCase{
            {}, {"account", "remove", "nobody"}, "0x00020005 User name was not found"},
        AccountFailureCase{
            {}, {"account", "default", "nobody"}, "0x00020005 User name was not found"},
        AccountFailureCase{{}, {"account", "add", ""}, "0xFFFF0004"}));

TEST_F(AccountTest, LoginThenIdentityAndPermissions) {
  loginAs(QStringLiteral("builder"));

  const ZarnResult identity = zarn_.run({"identity"});
  EXPECT_EQ(identity.exitCode, 0) << identity.err.constData();
  EXPECT_FALSE(json(identity.out).isEmpty()) << identity.out.constData();
  EXPECT_EQ(json(identity.out).value("name").toString(), "builder") << identity.out.constData();
  EXPECT_TRUE(json(identity.out).value("generic").toBool()) << identity.out.constData();

  // These runs show that each command succeeds and prints JSON. fromJson() gives a null document
  // when parsing fails, so an empty listing would pass here; the tests below check the contents.
  for (const QStringList& args :
       {QStringList{"permissions"}, QStringList{"permissions", "--kvb"}, QStringList{"requests"},
        QStringList{"requests", "--filter-key", "status", "--filter-arg", "resolved"}}) {
    const ZarnResult result = zarn_.run(args);
    EXPECT_EQ(result.exitCode, 0) << args.join(' ').toStdString() << ": " << result.err.constData();
    EXPECT_FALSE(QJsonDocument::fromJson(result.out).isNull()) << result.out.constData();
  }
}

// What the server's data gives builder, written out: a permission on each
// of the eight operations, "signers" on all but the two Desktop ones.
TEST_F(AccountTest, PermissionsAreBuildersOwn) {
  loginAs(QStringLiteral("builder"));

  const ZarnResult result = zarn_.run({"permissions"});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // Filled across all projects. QMap keeps its keys sorted, so keys() can be compared with an
  // alphabetical list whatever order the server answers in.
  QMap<QString, QStringList> granted;  // operation name -> permissions
  for (const QJsonValue& project : json(result.out).value("projects").toArray()) {
    for (const QJsonValue& op : project.toObject().value("sign_operations").toArray()) {
      QStringList permissions;
      for (const QJsonValue& permission : op.toObject().value("permissions").toArray()) {
        permissions << permission.toString();
      }
      const QString name = op.toObject().value("name").toString();
      granted.insert(name, permissions);
      // The server's own data is the reference for the guid, so the name and the guid must belong
      // to the same operation.
      EXPECT_EQ(op.toObject().value("guid").toString(), data_.operation(name).guid)
          << name.toStdString();
    }
  }
  // An exact comparison: an operation that is missing and one that builder should not see both
  // fail.
  EXPECT_EQ(granted.keys(), (QStringList{"desk-audit", "desk-viewonly", "fw-async", "fw-payload",
                                         "fw-release-sha256", "fw-release-sha384",
                                         "fw-release-sha512", "fw-rsa3072"}));
  // contains() leaves room for further permissions on these operations; what matters is that
  // builder may sign under them.
  for (const char* signer : {"fw-async", "fw-payload", "fw-release-sha256", "fw-release-sha384",
                             "fw-release-sha512", "fw-rsa3072"}) {
    EXPECT_TRUE(granted.value(signer).contains("signers")) << signer;
  }
  // builder may approve under desk-audit but not sign, which is why the signing case for this
  // operation further down runs as alice.
  EXPECT_FALSE(granted.value("desk-audit").contains("signers"));
  EXPECT_TRUE(granted.value("desk-audit").contains("approvers"));
  EXPECT_EQ(granted.value("desk-viewonly"), QStringList{"viewers"});
}

TEST_F(AccountTest, KvbPermissionsListTheUseCasesBySpid) {
  loginAs(QStringLiteral("builder"));

  const ZarnResult result = zarn_.run({"permissions", "--kvb"});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  // Stays empty when no project has the SPID; the ASSERT on its name then fails before the use
  // cases are looked at.
  QJsonObject firmware;
  for (const QJsonValue& project : json(result.out).value("UserRights").toArray()) {
    if (project.toObject().value("SPID").toString() == QLatin1String("5A1D0001")) {
      firmware = project.toObject();
    }
  }
  ASSERT_EQ(firmware.value("Name").toString(), "Firmware") << result.out.constData();
  // Needed because the expectations inside the loop are never reached when the use case is
  // missing, and the test would then pass without checking anything.
  bool found = false;
  for (const QJsonValue& useCase : firmware.value("UseCases").toArray()) {
    const QJsonObject entry = useCase.toObject();
    if (entry.value("Name").toString() == QLatin1String("fw-release-sha256")) {
      found = true;
      // toInt() gives 0 for a JSON string, so this also requires KeyID to be a number. ContentID,
      // by contrast, is a string with a 0x prefix.
      EXPECT_EQ(entry.value("KeyID").toInt(), 1);
      EXPECT_EQ(entry.value("ContentID").toString(), "0xc0de01");
      EXPECT_EQ(entry.value("guid").toString(), data_.operation("fw-release-sha256").guid);
    }
  }
  EXPECT_TRUE(found) << result.out.constData();
}

// The listing holds the request just made, and the filter selects by status.
TEST_F(AccountTest, RequestsListTheRequestJustMade) {
  loginAs(QStringLiteral("builder"));
  const QString file = writeFile(QStringLiteral("app.bin"), QByteArray("listed"));
  const ZarnResult signedRun =
      zarn_.run({"sign", file, "--guid", data_.operation("fw-release-sha256").guid});
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.err.constData();
  const QString id = signRequest(signedRun.out).value("id").toString();
  // An empty id could match an entry that has no id at all, so the comparisons below need a real
  // one.
  ASSERT_FALSE(id.isEmpty());

  // Lists the requests with the given filter options appended and returns their ids. It returns a
  // value, so it has to use EXPECT: a failing ASSERT returns without one and would not compile
  // here.
  const auto listedIds = [&](const QStringList& filter) {
    const ZarnResult result = zarn_.run(QStringList{"requests"} + filter);
    EXPECT_EQ(result.exitCode, 0) << result.err.constData();
    QStringList ids;
    for (const QJsonValue& entry : json(result.out).value("results").toArray()) {
      ids << entry.toObject().value("id").toString();
    }
    return ids;
  };
  // The exact match shows that the new request is listed once and that nothing else is.
  EXPECT_EQ(listedIds({}), QStringList{id});
  // This signing finished at once, so its request is already resolved. The same filter with
  // "pending" must leave it out, which shows that the value is really applied.
  EXPECT_EQ(listedIds({"--filter-key", "status", "--filter-arg", "resolved"}), QStringList{id});
  EXPECT_TRUE(listedIds({"--filter-key", "status", "--filter-arg", "pending"}).isEmpty());
}

TEST_F(AccountTest, PersistingThePasswordIsRefusedForAPersonalAccount) {
  loginAs(QStringLiteral("alice"));

  // The password is the right one, so the refusal comes from the kind of account and not from a
  // failed login.
  const ZarnResult result = zarn_.run({"account", "persist-password", "alice"},
                                      data_.password(QStringLiteral("alice")).toUtf8() + '\n');

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.err.contains("0x00020007")) << result.err.constData();
}

// The account has merely been added, with no login and nothing stored, so a script can forget a
// password without first asking whether there is one.
TEST_F(AccountTest, ForgettingAPasswordThatWasNeverPersistedSucceeds) {
  ASSERT_EQ(zarn_.run({"account", "add", "alice"}).exitCode, 0);
  EXPECT_EQ(zarn_.run({"account", "forget-password", "alice"}).exitCode, 0);
}

TEST_F(AccountTest, WrongPasswordFailsWithoutLoggingIn) {
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
  ASSERT_EQ(zarn_.run({"account", "default", "builder"}).exitCode, 0);

  const ZarnResult login = zarn_.run({"account", "login", "builder"}, "not-the-password\n");

  EXPECT_NE(login.exitCode, 0);
  // The message has to name the action and a code; which code it is gets checked in the
  // WrongPassword case further down.
  EXPECT_TRUE(login.err.contains("zarn: account login failed: 0x")) << login.err.constData();
  // What was typed must not be repeated in the error, since even a wrong password may be close to
  // the right one.
  EXPECT_FALSE(login.err.contains("not-the-password"));
}

TEST_F(AccountTest, EmptyStandardInputIsNoPassword) {
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);

  const ZarnResult login = zarn_.run({"account", "login", "builder"});

  EXPECT_EQ(login.exitCode, 1);
  EXPECT_TRUE(login.err.contains("no password given on standard input"));
}

// The password is handed over on standard input only; with the library at its
// most talkative it must still appear in no output and no file the command
// wrote (logs, account file).
TEST_F(AccountTest, PasswordAppearsNowhere) {
  // The runs come first and their results are collected; the searching starts after the variable
  // has been removed again.
  qputenv("ZARN_LOG_LEVEL", "TRACE");
  const QByteArray password = data_.password(QStringLiteral("builder")).toUtf8();
  // contains() finds an empty string in any text, so without a real password the searches below
  // would say nothing about a leak.
  ASSERT_FALSE(password.isEmpty());
  QList<ZarnResult> results;
  results << zarn_.run({"account", "add", "builder"});
  results << zarn_.run({"account", "default", "builder"});
  results << zarn_.run({"account", "login", "builder"}, password + '\n');
  const SignOperationData op = data_.operation(QStringLiteral("fw-release-sha256"));
  // The data comes from standard input and no password is given, so this run depends on the login
  // before it.
  results << zarn_.run({"sign", "-", "--guid", op.guid, "--summary"}, QByteArray("data"));
  results << zarn_.run({"account", "list"});
  qunsetenv("ZARN_LOG_LEVEL");

  // The results are addressed by position: 2 is the login and 3 the signing. A run inserted before
  // them shifts both. If either had failed, the absence of the password would prove little.
  EXPECT_EQ(results.at(2).exitCode, 0) << results.at(2).err.constData();
  EXPECT_EQ(results.at(3).exitCode, 0) << results.at(3).err.constData();
  for (const ZarnResult& result : results) {
    EXPECT_FALSE(result.out.contains(password)) << result.out.constData();
    EXPECT_FALSE(result.err.contains(password)) << result.err.constData();
  }
  // It did reach the place it belongs: the authentication server, as Basic
  // credentials; that encoded form must not leak either.
  const QByteArray basic = QByteArray("builder:" + password).toBase64();
  bool sentToAuth = false;
  for (const RecordedRequest& request : server_.requests()) {
    const QByteArray authorization =
        request.headers.value(QStringLiteral("authorization")).toLatin1();
    // Keeps a hit from an earlier request and counts requests to the authentication listener
    // alone. The header is searched rather than compared because the scheme name stands before the
    // encoded part.
    sentToAuth =
        sentToAuth || (request.listener == QLatin1String("auth") && authorization.contains(basic));
  }
  EXPECT_TRUE(sentToAuth);
  for (const ZarnResult& result : results) {
    EXPECT_FALSE(result.out.contains(basic));
    EXPECT_FALSE(result.err.contains(basic));
  }
  const QStringList files = zarn_.writtenFiles();
  // With no files the loop below would check nothing and the test would still pass.
  EXPECT_FALSE(files.isEmpty());
  for (const QString& path : files) {
    const QByteArray content = readFile(path);
    // Files are searched for both forms, plain and encoded, because a logged request header would
    // contain the encoded one.
    EXPECT_FALSE(content.contains(password)) << path.toStdString();
    EXPECT_FALSE(content.contains(basic)) << path.toStdString();
  }
}

}  // namespace
}  // namespace zarn::test

namespace zarn::test {
namespace {

// A free function that takes the test, so that the cases below can name it as their preparation.
// As the first account of a fresh home, alice becomes the default.
void aliceAdded(CliTest& test) {
  ASSERT_EQ(test.zarn_.run({"account", "add", "alice"}).exitCode, 0);
}

// alice the default, builder added but never made the default.
void builderAddedAfterAlice(CliTest& test) {
  // The order matters: whichever account is added first becomes the default.
  aliceAdded(test);
  ASSERT_EQ(test.zarn_.run({"account", "add", "builder"}).exitCode, 0);
}

// Takes its cases from CliCase and leaves running and checking them to the shared runCase(), so a
// new case needs just a row in the table.
class AccountCaseTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(AccountCaseTest, ExitStatusMessagesAndWire) { runCase(GetParam()); }

// The command for cases where the account comes from the environment or from the default and not
// from an option.
const QStringList kIdentitySummary{"identity", "--summary"};

// A missing or unknown account, or a password that is too long, ends with 1 and sends no request,
// so it is noticed locally. A password that the server refuses ends with 3. The texts that must
// not appear matter as much as the expected ones: "account builder added" also begins the message
// for a first account, so only the ban on "default" tells the two apart. The password of 5000
// bytes is past the limit of 4095 and must not be reported as missing.
INSTANTIATE_TEST_SUITE_P(
    Accounts, AccountCaseTest,
    ::testing::Values(
        // The first account is the default; later ones are not.
        CliCase{"FirstAccountBecomesTheDefault",
                nullptr,
                {"account", "add", "builder"},
                0,
                {"account builder added; it is the default"},
                Wire::NoRequest},
        CliCase{"LaterAccountIsNotTheDefault",
                aliceAdded,
                {"account", "add", "builder"},
                0,
                {"account builder added"},
                Wire::NoRequest,
                {},
                {},
                {},
                {"default"}},
        // login NAME logs NAME in, whichever account is the default.
        CliCase{"LoginOfAnAccountThatIsNotTheDefault",
                builderAddedAfterAlice,
                {"account", "login", "builder"},
                0,
                {"logged in as builder"},
                Wire::Any,
                {},
                "builder-pass\n"},
        CliCase{"LoginWithoutAnyDefault",
                noDefaultAccount,
                {"account", "login", "builder"},
                0,
                {"logged in as builder"},
                Wire::Any,
                {},
                "builder-pass\n"},
        CliCase{"LoginOfAnUnknownAccount",
                nullptr,
                {"account", "login", "carol"},
                1,
                {"account carol is not known: run `zarn account add carol`"},
                Wire::NoRequest,
                {},
                "carol-pass\n"},
        CliCase{"WrongPassword",
                aliceAdded,
                {"account", "login", "alice"},
                3,
                {"zarn: account login failed: 0x00030003", "incorrect user name or password"},
                Wire::Any,
                {},
                "not-the-password\n",
                {},
                {"log in first", "not-the-password"}},
        // A password past the limit is named as too long, not as missing.
        CliCase{"PasswordTooLong",
                aliceAdded,
                {"account", "login", "alice"},
                1,
                {"password on standard input is too long: at most 4095 bytes"},
                Wire::NoRequest,
                {},
                QByteArray(5000, 'p') + '\n',
                {},
                {"no password given"}},
        // Server commands name the remedy for a missing account.
        CliCase{"NoDefaultAccount",
                noDefaultAccount,
                {"identity"},
                1,
                {"0x00020000", "no default account: run `zarn account default NAME`"},
                Wire::NoRequest},
        CliCase{"NoAccountAtAll",
                nullptr,
                {"sign", "{file}", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"no account yet: run `zarn account add NAME`"},
                Wire::NoRequest},
        CliCase{"UnknownAccountOption",
                loggedInAsBuilder,
                {"identity", "--account", "carol"},
                1,
                {"account carol is not known: run `zarn account add carol`"},
                Wire::NoRequest},
        CliCase{"UnknownAccountBeforeTheCommand",
                loggedInAsBuilder,
                {"--account", "carol", "sign", "{file}", "--guid", "{guid:fw-release-sha256}"},
                1,
                {"account carol is not known"},
                Wire::NoRequest},
        CliCase{"UnknownAccountInTheEnvironment",
                loggedInAsBuilder,
                {"identity"},
                1,
                {"account carol is not known"},
                Wire::NoRequest,
                {},
                {},
                {"ZARN_ACCOUNT=carol"}},
        // --account, then ZARN_ACCOUNT, then the default account.
        CliCase{"AccountOption",
                bothLoggedIn,
                {"identity", "--summary", "--account", "alice"},
                0,
                {},
                Wire::Any,
                {"name: alice"}},
        CliCase{"AccountBeforeTheCommand",
                bothLoggedIn,
                {"--account", "alice", "identity", "--summary"},
                0,
                {},
                Wire::Any,
                {"name: alice"}},
        CliCase{"AccountInTheEnvironment",
                bothLoggedIn,
                kIdentitySummary,
                0,
                {},
                Wire::Any,
                {"name: alice"},
                {},
                {"ZARN_ACCOUNT=alice"}},
        CliCase{"AccountOptionOverTheEnvironment",
                bothLoggedIn,
                {"identity", "--summary", "--account", "builder"},
                0,
                {},
                Wire::Any,
                {"name: builder"},
                {},
                {"ZARN_ACCOUNT=alice"}},
        CliCase{"DefaultAccountOtherwise",
                bothLoggedIn,
                kIdentitySummary,
                0,
                {},
                Wire::Any,
                {"name: builder"}},
        // Only alice may sign under desk-audit; builder is the default.
        CliCase{"AccountOptionSignsAsThatAccount",
                bothLoggedIn,
                {"sign", "{file}", "--guid", "{guid:desk-audit}", "--account", "alice"},
                0,
                {},
                Wire::SignPost,
                {"\"user\": \"alice\""}},
        // persist-password keeps only a password the server accepted.
        CliCase{"PersistAWrongPassword",
                loggedInAsBuilder,
                {"account", "persist-password", "builder"},
                3,
                {"incorrect user name or password"},
                Wire::Any,
                {},
                "not-the-password\n"},
        CliCase{"PersistPassword",
                loggedInAsBuilder,
                {"account", "persist-password", "builder"},
                0,
                {"password of builder checked and persisted"},
                Wire::Any,
                {},
                "builder-pass\n"},
        CliCase{"PersistForAnUnknownAccount",
                nullptr,
                {"account", "persist-password", "carol"},
                1,
                {"account carol is not known: run `zarn account add carol`"},
                Wire::NoRequest,
                {},
                "carol-pass\n"},
        // The account actions name an unknown account in words.
        CliCase{"DefaultOfAnUnknownAccount",
                nullptr,
                {"account", "default", "carol"},
                1,
                {"0x00020005", "account carol is not known: run `zarn account add carol`"},
                Wire::NoRequest},
        CliCase{"RemoveOfAnUnknownAccount",
                nullptr,
                {"account", "remove", "carol"},
                1,
                {"account carol is not known"},
                Wire::NoRequest,
                {},
                {},
                {},
                {"zarn account add"}},
        // Scripts may pass the same options to every subcommand.
        CliCase{"ConfigAcceptedByAccountActions",
                nullptr,
                {"account", "add", "builder", "--config", "{work}/unused.ini"},
                0,
                {"account builder added"},
                Wire::NoRequest},
        CliCase{"OptionsBeforeTheAction",
                loggedInAsBuilder,
                {"account", "--config", "{config}", "-q", "login", "builder"},
                0,
                {},
                Wire::Any,
                {},
                "builder-pass\n",
                {"ZARN_CONFIG="},
                {"zarn:"}},
        CliCase{"QuietBeforeTheCommand",
                nullptr,
                {"--quiet", "account", "add", "builder"},
                0,
                {},
                Wire::NoRequest,
                {},
                {},
                {},
                {"zarn:"}},
        CliCase{"QuietAfterTheAction",
                loggedInAsBuilder,
                {"account", "login", "builder", "-q"},
                0,
                {},
                Wire::Any,
                {},
                "builder-pass\n",
                {},
                {"zarn:"}}),
    caseName);

// Looks at the first account of the listing, so it suits a home with a single account. Output that
// is not JSON, or has no accounts, counts as not persisted.
bool persisted(const QByteArray& listing) {
  const QJsonArray accounts = QJsonDocument::fromJson(listing).object().value("accounts").toArray();
  return !accounts.isEmpty() && accounts.at(0).toObject().value("is_persisted").toBool();
}

TEST_F(AccountTest, APasswordIsPersistedOnlyAfterTheServerAcceptedIt) {
  loginAs(QStringLiteral("builder"));
  // Drops the requests made by loginAs(), so the loop below sees what followed the wrong password.
  server_.clearRequests();

  const ZarnResult wrong =
      zarn_.run({"account", "persist-password", "builder"}, QByteArray("not-the-password\n"));

  // The status for a refused password, the same as for a failed login, although builder was
  // already logged in. The existing login must not stand in for the check of the new password.
  EXPECT_EQ(wrong.exitCode, 3) << wrong.err.constData();
  // This listing runs before the requests are looked at, so it too is held to sending nothing to
  // the signing server.
  EXPECT_FALSE(persisted(zarn_.run({"account", "list"}).out));
  // Refused by the authentication server, so the signing server was never asked.
  for (const RecordedRequest& request : server_.requests()) {
    // Passes with no requests at all as well; the exit status above is what shows that the
    // password was refused.
    EXPECT_EQ(request.listener, QStringLiteral("auth")) << request.path.toStdString();
  }

  // The same command in the same home, now with the right password. It succeeds, so the first
  // attempt failed because of the password, and that failure did not stand in the way of a later
  // try.
  const ZarnResult right = zarn_.run({"account", "persist-password", "builder"},
                                     data_.password(QStringLiteral("builder")).toUtf8() + '\n');
  EXPECT_EQ(right.exitCode, 0) << right.err.constData();
  EXPECT_TRUE(persisted(zarn_.run({"account", "list"}).out));
}

TEST_F(AccountTest, TheFirstAccountAddedIsListedAsTheDefault) {
  ASSERT_EQ(zarn_.run({"account", "add", "builder"}).exitCode, 0);
  ASSERT_EQ(zarn_.run({"account", "add", "alice"}).exitCode, 0);
  // Adding alice afterwards must not move the mark, and an exact match also rules out two
  // defaults.
  EXPECT_EQ(names(listed(), true), QStringList{"builder"});
  // Once the default is removed, the next account added takes its place.
  ASSERT_EQ(zarn_.run({"account", "remove", "builder"}).exitCode, 0);
  ASSERT_EQ(zarn_.run({"account", "add", "carol"}).exitCode, 0);
  // alice was there before carol but is not promoted when the default is removed; if she had been,
  // her name would stand here instead.
  EXPECT_EQ(names(listed(), true), QStringList{"carol"});
}

}  // namespace
}  // namespace zarn::test
