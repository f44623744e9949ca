/*
 * Tests how a client configuration file is read: each test writes an ini file into a temporary
 * folder, hands its path to readConfiguration as a file argument, and checks the returned code,
 * the loaded values and, in many cases, the exact log lines. The cases run from complete files
 * through missing keys, bad URLs and log levels to values that are not plain text and files that
 * are too big. Refusals are expected to leave the caller's pointer null. The log level is shared
 * by the whole process, so the fixture puts it back after every test.
 */
#include "config/configuration_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/io_argument_set.h"
#include "log_capture.h"

namespace zarn {
namespace {

// Decodes UTF-8, so the byte escapes in ValuesAreUtf8 arrive as the letters they encode.
QString q(const char* text) { return QString::fromUtf8(text); }

// The smallest content that loads. It ends in a newline so that tests can append lines; an
// appended line with one of these keys replaces the value given here.
const QByteArray kMandatory =
    "SIGNING_SERVER_URL=https://sign.example.com/api/\n"
    "AUTH_SERVER_URL=https://auth.example.com/\n"
    "AUTH_API_VER=v2\n"
    "SERVER_CERT=ca.pem\n";

class ConfigurationTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp keeps the test body from running when there is no folder to write to.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  // Outside a call the level is the process's, and LOG_LEVEL changes it.
  void TearDown() override { log::setLevelQuietly(log::Level::Info); }

  // Writes the content to client.ini and returns the argument that names it. The path is the same
  // at each call within a test, so a second call overwrites the file that an earlier argument
  // still points to.
  ArgEntry file(const QByteArray& content) {
    const QString path = dir_.filePath(q("client.ini"));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    // The QFile goes out of scope on return, which flushes and closes it, so the content is on
    // disk before the test reads it.
    return ArgEntry{QVariant(path), ArgTypeId::File};
  }

  // Deletes the folder and what is in it when the fixture goes.
  QTemporaryDir dir_;
};

TEST_F(ConfigurationTest, MandatoryKeysAloneAreEnough) {
  const ArgEntry argument = file(kMandatory);
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  ASSERT_EQ(readConfiguration(&argument, &configuration), Ok);
  ASSERT_NE(configuration, nullptr);
  EXPECT_EQ(configuration->text(ConfigKey::SigningServerUrl), q("https://sign.example.com/api/"));
  EXPECT_EQ(configuration->text(ConfigKey::AuthServerUrl), q("https://auth.example.com/"));
  EXPECT_EQ(configuration->text(ConfigKey::AuthApiVer), q("v2"));
  EXPECT_EQ(configuration->text(ConfigKey::ServerCert), q("ca.pem"));
  for (ConfigKey optional :
       {ConfigKey::WebApiDef, ConfigKey::LogLevel, ConfigKey::AccountName, ConfigKey::Origin}) {
    // An optional key that the file lacks still has an entry: the pointer is not null, but the
    // QVariant behind it is invalid and its text is empty.
    ASSERT_NE(configuration->configValue(optional), nullptr);
    EXPECT_FALSE(configuration->configValue(optional)->isValid()) << configKeyName(optional);
    EXPECT_EQ(configuration->text(optional), QString());
  }
  // The log puts the path between double quotes, so the expected lines need them too.
  const QString quotedPath = q("\"") + argument.value.toString() + q("\"");
  EXPECT_EQ(
      capture.lines(),
      (QStringList{q("DEBUG ") + quotedPath + q(" found and it is readable."),
                   q("DEBUG Mandatory configuration fields set"),
                   q("DEBUG Signing server address OK"), q("DEBUG Finished reading ini file.")}));
  // The library only reads: the file stays as it was and nothing is added.
  configuration.reset();
  QFile check(argument.value.toString());
  ASSERT_TRUE(check.open(QIODevice::ReadOnly));
  EXPECT_EQ(check.readAll(), kMandatory);
  // Hidden files are listed too, so a leftover lock or temporary file would fail the test.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{q("client.ini")});
}

// The process keeps what it read, and a file changed since is read anew:
// rewritten in place at the same size, and replaced by another file.
TEST_F(ConfigurationTest, AChangedFileIsReadAnew) {
  // Reads into a new set each time, so a value can't survive from an earlier call in the object
  // itself. A failed read gives an empty name, which none of the comparisons below expects.
  const auto accountOf = [](const ArgEntry& argument) {
    std::unique_ptr<ConfigurationSet> configuration;
    EXPECT_EQ(readConfiguration(&argument, &configuration), Ok);
    return configuration ? configuration->text(ConfigKey::AccountName) : QString();
  };
  const ArgEntry argument = file(kMandatory + "ACCOUNT_NAME=alice\n");
  EXPECT_EQ(accountOf(argument), q("alice"));
  // The second read of an unchanged file must give the same answer as the first.
  EXPECT_EQ(accountOf(argument), q("alice"));
  // "carol" is as long as "alice", so the file size stays the same and can't be what reveals the
  // change.
  file(kMandatory + "ACCOUNT_NAME=carol\n");
  EXPECT_EQ(accountOf(argument), q("carol"));
  const QString other = dir_.filePath(q("other.ini"));
  QFile out(other);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(kMandatory + "ACCOUNT_NAME=dave\n");
  // Closed before the rename, so that the new file is complete when it takes the old one's place.
  out.close();
  // The C rename replaces an existing target, which QFile::rename refuses to do. It takes bytes,
  // so both paths go through encodeName.
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(),
                     QFile::encodeName(argument.value.toString()).constData()),
            0);
  EXPECT_EQ(accountOf(argument), q("dave"));
}

TEST_F(ConfigurationTest, EveryKeyIsLoaded) {
  const ArgEntry argument = file(kMandatory +
                                 "WEB_API_DEF=webapi.json\nLOG_LEVEL=INFO\nACCOUNT_NAME=alice\n"
                                 "ORIGIN=https://origin.example.com\n");
  std::unique_ptr<ConfigurationSet> configuration;
  ASSERT_EQ(readConfiguration(&argument, &configuration), Ok);
  const std::pair<ConfigKey, const char*> expected[] = {
      {ConfigKey::SigningServerUrl, "https://sign.example.com/api/"},
      {ConfigKey::AuthServerUrl, "https://auth.example.com/"},
      {ConfigKey::AuthApiVer, "v2"},
      {ConfigKey::WebApiDef, "webapi.json"},
      {ConfigKey::LogLevel, "INFO"},
      {ConfigKey::AccountName, "alice"},
      {ConfigKey::ServerCert, "ca.pem"},
      {ConfigKey::Origin, "https://origin.example.com"}};
  // Ties the table to the number of keys: a key added without a row here fails the test instead of
  // going unchecked.
  ASSERT_EQ(std::size(expected), static_cast<size_t>(kConfigKeyCount));
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(configuration->text(key), q(value)) << configKeyName(key);
    // The number of a key reaches the same value.
    EXPECT_EQ(configuration->configValue(static_cast<int>(key))->toString(), q(value));
  }
}

// One file that lacks at least one mandatory key at its top level, and the key that the error must
// name.
struct MissingCase {
  const char* name;
  QByteArray content;
  const char* reportedKey;
};

// GoogleTest calls this to print a parameter, so a failure shows the case name and not a dump of
// the struct's bytes.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the existing fixture through WithParamInterface; TestWithParam would bring
// in a second ::testing::Test base.
class MissingKeyTest : public ConfigurationTest,
                       public ::testing::WithParamInterface<MissingCase> {};

// The error list must hold exactly one line. OnlySigningUrl lacks three keys, yet only
// AUTH_SERVER_URL is reported, so the check stops at the first gap it meets.
TEST_P(MissingKeyTest, ReportsOnlyTheFirstMissingKey) {
  const MissingCase& c = GetParam();
  const ArgEntry argument = file(c.content);
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidConfiguration);
  EXPECT_EQ(configuration, nullptr);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{q("Configuration value for \"%1\" is missing!").arg(q(c.reportedKey))});
}

// The last three cases contain no usable key at all and therefore report SIGNING_SERVER_URL, the
// first one checked: keys under a section header or in lower case don't count. The binary content
// is given with its length because it starts with a zero byte, where a plain C string would
// already end.
INSTANTIATE_TEST_SUITE_P(
    Files, MissingKeyTest,
    ::testing::Values(
        MissingCase{"OnlySigningUrl", "SIGNING_SERVER_URL=https://sign.example.com/\n",
                    "AUTH_SERVER_URL"},
        MissingCase{"NoSigningUrl", "AUTH_SERVER_URL=a\nAUTH_API_VER=v\nSERVER_CERT=c\n",
                    "SIGNING_SERVER_URL"},
        MissingCase{"NoApiVersion",
                    "SIGNING_SERVER_URL=https://s/\nAUTH_SERVER_URL=a\nSERVER_CERT=c\n",
                    "AUTH_API_VER"},
        MissingCase{"NoCertificate",
                    "SIGNING_SERVER_URL=https://s/\nAUTH_SERVER_URL=a\nAUTH_API_VER=v\n",
                    "SERVER_CERT"},
        MissingCase{"KeysInsideASection", "[client]\n" + kMandatory, "SIGNING_SERVER_URL"},
        MissingCase{"KeyNamesInLowerCase", kMandatory.toLower(), "SIGNING_SERVER_URL"},
        MissingCase{"NotAnIniFile", QByteArray("\x00\x01\x02\xff garbage", 13),
                    "SIGNING_SERVER_URL"}),
    [](const ::testing::TestParamInfo<MissingCase>& p) { return p.param.name; });

// A signing URL as it is written in the file, and the first of the two errors it must cause.
struct UrlCase {
  const char* name;
  const char* value;
  const char* urlError;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class SigningUrlTest : public ConfigurationTest, public ::testing::WithParamInterface<UrlCase> {};

// Two errors are expected in this order: what is wrong with the URL, then the key it belongs to.
// The other mandatory keys are present, so the failure can only come from the URL.
TEST_P(SigningUrlTest, PresentButInvalidFails) {
  const UrlCase& c = GetParam();
  // Written out in full and not built on kMandatory, so that the signing URL appears only once in
  // the file.
  const ArgEntry argument =
      file(QByteArray("SIGNING_SERVER_URL=") + c.value +
           "\nAUTH_SERVER_URL=https://auth.example.com/\nAUTH_API_VER=v2\nSERVER_CERT=ca.pem\n");
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidConfiguration);
  EXPECT_EQ(configuration, nullptr);
  EXPECT_EQ(capture.lines(log::Level::Error),
            (QStringList{q(c.urlError),
                         q("Invalid value for configuration value: \"SIGNING_SERVER_URL\"")}));
}

// The Empty case writes a pair of quotes. That counts as a present value, so it is reported as an
// invalid URL and not as a missing key.
INSTANTIATE_TEST_SUITE_P(
    Values, SigningUrlTest,
    ::testing::Values(UrlCase{"Space", "https://sign.example.com/a b", "Provided URL is invalid"},
                      UrlCase{"BrokenHost", "https://[::1/", "Provided URL is invalid"},
                      UrlCase{"Empty", "\"\"", "Provided URL is not a valid string"}),
    [](const ::testing::TestParamInfo<UrlCase>& p) { return p.param.name; });

// Level names are matched by case: "debug" is refused, the read fails and the level stays at Info.
TEST_F(ConfigurationTest, LowerCaseLogLevelFails) {
  const ArgEntry argument = file(kMandatory + "LOG_LEVEL=debug\n");
  test::LogCapture capture(log::Level::Info);
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidConfiguration);
  EXPECT_EQ(configuration, nullptr);
  EXPECT_EQ(log::currentLevel(), log::Level::Info);
  EXPECT_EQ(capture.lines(),
            QStringList{q("ERROR Invalid log level: \"debug\" . Ignoring and using the default.")});
}

// The level changes late in the read. At Info the three debug lines seen in
// MandatoryKeysAloneAreEnough are dropped; after the switch the closing debug line gets through.
TEST_F(ConfigurationTest, UpperCaseLogLevelAppliesFromThenOn) {
  const ArgEntry argument = file(kMandatory + "LOG_LEVEL=DEBUG\n");
  test::LogCapture capture(log::Level::Info);
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), Ok);
  // The new level outlasts the call, which is why TearDown has to reset it.
  EXPECT_EQ(log::currentLevel(), log::Level::Debug);
  EXPECT_EQ(capture.lines(), (QStringList{q("INFO Setting log level to DEBUG"),
                                          q("DEBUG Finished reading ini file.")}));
}

// The path names no file, so a look at the file would give InvalidInput as in the next test.
// InternalError shows that the argument's type is checked first.
TEST_F(ConfigurationTest, ArgumentOfAnotherTypeFailsBeforeTheFileIsTouched) {
  const ArgEntry argument{QVariant(dir_.filePath(q("absent.ini"))), ArgTypeId::String};
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InternalError);
  EXPECT_EQ(capture.lines().size(), 1);
  // The failed call must not create the file either.
  EXPECT_FALSE(QFile::exists(dir_.filePath(q("absent.ini"))));
}

// A folder exists but can't be read as a file; it gets the same code as a path where there is
// nothing.
TEST_F(ConfigurationTest, DirectoryOrMissingFileIsInvalidInput) {
  for (const QString& path : {dir_.path(), dir_.filePath(q("absent.ini"))}) {
    const ArgEntry argument{QVariant(path), ArgTypeId::File};
    std::unique_ptr<ConfigurationSet> configuration;
    EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidInput);
    EXPECT_EQ(configuration, nullptr);
  }
}

// A null argument has a code of its own, GeneralError, apart from InternalError for a wrong type
// and InvalidInput for a bad path.
TEST_F(ConfigurationTest, AbsentArgument) {
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(nullptr, &configuration), GeneralError);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{q("Couldn't get config file argument from the memory.")});
}

TEST_F(ConfigurationTest, UnknownKeyNumbers) {
  const ArgEntry argument = file(kMandatory);
  // Built directly and loaded with loadValues, without readConfiguration, because only the lookups
  // matter here.
  ConfigurationSet configuration(argument.value.toString());
  ASSERT_EQ(configuration.loadValues(), Ok);
  // Started after loading, so that it holds only the lines of the three lookups below.
  test::LogCapture capture;
  // There are eight keys, and 8 and -1 are no key's number. Both the int and the ConfigKey lookup
  // must answer null and log one error each.
  EXPECT_EQ(configuration.configValue(8), nullptr);
  EXPECT_EQ(configuration.configValue(-1), nullptr);
  EXPECT_EQ(configuration.configValue(static_cast<ConfigKey>(8)), nullptr);
  const QString unknown = q("Unknown configuration key");
  EXPECT_EQ(capture.lines(log::Level::Error), (QStringList{unknown, unknown, unknown}));
  // An unknown key has an empty name, not a null pointer, so it can be put into a message as it
  // is.
  EXPECT_STREQ(configKeyName(static_cast<ConfigKey>(8)), "");
}

// ---- values must be plain text -------------------------------------------

struct NotPlainCase {
  const char* name;
  // A whole ini line, key included, so that a case can choose its own quoting and escapes.
  QByteArray line;
  // The key the error must name.
  const char* key;
};

void PrintTo(const NotPlainCase& c, std::ostream* os) { *os << c.name; }

// The same pairing of fixture and parameter as in MissingKeyTest.
class NotPlainTextTest : public ConfigurationTest,
                         public ::testing::WithParamInterface<NotPlainCase> {};

// QSettings would decode the type notation, and the first case alone made it
// ask for a list of 2^31-1 elements. Nothing here is decoded or allocated.
TEST_P(NotPlainTextTest, IsRefusedWithALineNamingTheKey) {
  const NotPlainCase& c = GetParam();
  // Written after the mandatory keys, so that it replaces a value of theirs.
  const ArgEntry argument = file(kMandatory + c.line + "\n");
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidConfiguration);
  EXPECT_EQ(configuration, nullptr);
  // The single error names the key but doesn't repeat the refused value.
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{q("Configuration value for \"%1\" is not plain text (type notation or a "
                          "list; quote a value with a comma)")
                            .arg(q(c.key))});
}

// Quotes don't turn type notation into text, and neither does writing the at sign as the escape
// \x40. A bare comma is refused because the ini format reads it as a list separator.
INSTANTIATE_TEST_SUITE_P(
    Values, NotPlainTextTest,
    ::testing::Values(NotPlainCase{"HugeVariantList",
                                   "SIGNING_SERVER_URL=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)",
                                   "SIGNING_SERVER_URL"},
                      NotPlainCase{"ByteArray", "SERVER_CERT=@ByteArray(/etc/ca.pem)",
                                   "SERVER_CERT"},
                      NotPlainCase{"QuotedVariant", "ORIGIN=\"@Variant(\\x7f)\"", "ORIGIN"},
                      NotPlainCase{"EscapedAtSign", "WEB_API_DEF=\\x40Variant(x)", "WEB_API_DEF"},
                      NotPlainCase{"BareComma", "SERVER_CERT=/srv/a,b.pem", "SERVER_CERT"}),
    [](const ::testing::TestParamInfo<NotPlainCase>& p) { return p.param.name; });

// The same notation that is refused for a known key does no harm under another name: the check
// covers the library's own keys only.
TEST_F(ConfigurationTest, KeysTheLibraryDoesNotReadMayHoldAnything) {
  const ArgEntry argument = file(kMandatory + "OTHER=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n");
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), Ok);
}

// The accepted counterparts of the cases above: quotes keep a comma inside one value, and a
// doubled at sign stands for a single one, so @@team loads as @team.
TEST_F(ConfigurationTest, QuotedCommaAndDoubledAtSignAreText) {
  const ArgEntry argument = file(kMandatory + "SERVER_CERT=\"/srv/a,b.pem\"\nORIGIN=@@team\n");
  std::unique_ptr<ConfigurationSet> configuration;
  ASSERT_EQ(readConfiguration(&argument, &configuration), Ok);
  EXPECT_EQ(configuration->text(ConfigKey::ServerCert), q("/srv/a,b.pem"));
  EXPECT_EQ(configuration->text(ConfigKey::Origin), q("@team"));
}

TEST_F(ConfigurationTest, ValuesAreUtf8) {
  // A \x escape in C++ takes in every hex digit that follows. Here the next letters are t and r; a
  // letter from a to f would need the literal to be split.
  const ArgEntry argument = file(kMandatory +
                                 "SERVER_CERT=/srv/zertifik\xc3\xa4t/ca.crt\n"
                                 "ACCOUNT_NAME=j\xc3\xb6rg\n");
  std::unique_ptr<ConfigurationSet> configuration;
  ASSERT_EQ(readConfiguration(&argument, &configuration), Ok);
  EXPECT_EQ(configuration->text(ConfigKey::ServerCert), q("/srv/zertifik\xc3\xa4t/ca.crt"));
  EXPECT_EQ(configuration->text(ConfigKey::AccountName), q("j\xc3\xb6rg"));
}

// A key with nothing after the equals sign differs from an absent one: its QVariant is valid,
// where a missing key's is not, though the text is empty for both.
TEST_F(ConfigurationTest, EmptyValueIsPresentAndNotNull) {
  const ArgEntry argument = file(kMandatory + "ACCOUNT_NAME=\n");
  std::unique_ptr<ConfigurationSet> configuration;
  ASSERT_EQ(readConfiguration(&argument, &configuration), Ok);
  ASSERT_TRUE(configuration->configValue(ConfigKey::AccountName)->isValid());
  EXPECT_FALSE(configuration->configValue(ConfigKey::AccountName)->isNull());
  EXPECT_EQ(configuration->text(ConfigKey::AccountName), QString());
}

// The filler alone is 1024 * 1024 = 1048576 bytes, so the mandatory lines push the file over the
// limit. It sits behind a semicolon as an ini comment, which leaves size as the only reason to
// refuse the file.
TEST_F(ConfigurationTest, FileOfMoreThanOneMebibyteIsRefusedUnread) {
  const ArgEntry argument = file(kMandatory + "; " + QByteArray(1024 * 1024, 'x') + "\n");
  test::LogCapture capture;
  std::unique_ptr<ConfigurationSet> configuration;
  EXPECT_EQ(readConfiguration(&argument, &configuration), InvalidConfiguration);
  EXPECT_EQ(configuration, nullptr);
  EXPECT_EQ(
      capture.lines(log::Level::Error),
      QStringList{q("\"%1\" is too big for a configuration file").arg(argument.value.toString())});
}

// Spelled out as literals because these names are what users write in their files and what the
// error messages quote; a changed spelling would make existing files fail.
TEST(ConfigKeyNames, MatchTheFileSpelling) {
  EXPECT_STREQ(configKeyName(ConfigKey::SigningServerUrl), "SIGNING_SERVER_URL");
  EXPECT_STREQ(configKeyName(ConfigKey::AuthServerUrl), "AUTH_SERVER_URL");
  EXPECT_STREQ(configKeyName(ConfigKey::AuthApiVer), "AUTH_API_VER");
  EXPECT_STREQ(configKeyName(ConfigKey::WebApiDef), "WEB_API_DEF");
  EXPECT_STREQ(configKeyName(ConfigKey::LogLevel), "LOG_LEVEL");
  EXPECT_STREQ(configKeyName(ConfigKey::AccountName), "ACCOUNT_NAME");
  EXPECT_STREQ(configKeyName(ConfigKey::ServerCert), "SERVER_CERT");
  EXPECT_STREQ(configKeyName(ConfigKey::Origin), "ORIGIN");
}

}  // namespace
}  // namespace zarn
