// C_Initialize and the module's configuration: what a wrong file gives,
// that nothing reaches the server while the module starts, and that only
// the first object search of a token does.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <string>
#include <vector>

#include "deadline.h"

#include "module_host.h"
#include "pkcs11_session.h"

namespace zarn::test {
namespace {

using devdata::kSha256;
using devdata::kSha384;
using devdata::kSha512;

using ModuleStart = Pkcs11Session;

// One broken file and the log text it must give, used by two suites: BadConfig, where C_Initialize
// fails, and BadKey, where it succeeds and the first search fails.
struct BadConfigCase {
  // Also becomes the last part of the test's name through the lambda at the end of each table, so
  // it must be unique within its table and hold only letters, digits and underscores.
  const char* label;
  // The whole file; {client} stands for CLIENT_CONFIG's value, {cert256} for
  // a certificate of fw-release-sha256's key, {cert384} of fw-release-sha384's.
  const char* text;
  // Null where the fault belongs to a line, a token or the whole file. BadKey uses this field
  // without a null check, so each of its rows must name a key.
  const char* key;     // the key the log line names, or null
  const char* reason;  // part of that line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadConfigCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BadConfigCase& c, std::ostream* os) { *os << c.label; }

// TEST_P needs the fixture and the parameter interface in one class. BadKey derives from this one
// to share writeCaseFile() while keeping a table of its own.
class BadConfig : public Pkcs11Session, public ::testing::WithParamInterface<BadConfigCase> {
 protected:
  // The case's file, its placeholders filled in; "" when it cannot be written.
  QString writeCaseFile(const BadConfigCase& c) {
    QString text = QString::fromUtf8(c.text);
    // A text without the placeholder passes through unchanged, so all three replacements run for
    // every case. The certificate files are asked for each time too, as arguments are evaluated
    // before the call.
    text.replace(QStringLiteral("{client}"), server().configPath());
    text.replace(QStringLiteral("{cert256}"), certificateFile(kSha256));
    text.replace(QStringLiteral("{cert384}"), certificateFile(kSha384));
    const QString path = dir() + QStringLiteral("/bad.ini");
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    // write() returns the number of bytes taken, or -1, so a short write counts as a failure as
    // well. The caller asserts on the empty path, which keeps a half-written file from being
    // tested as if it were the case.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
      return QString();
    }
    // The file is closed, and its buffer written out, when the QFile goes out of scope here,
    // before the caller hands the path to the module.
    return path;
  }
};

TEST_P(BadConfig, FailsInitializeWithArgumentsBadAndSaysWhy) {
  const BadConfigCase& c = GetParam();
  const QString path = writeCaseFile(c);
  ASSERT_FALSE(path.isEmpty());

  ModuleHost host;
  // The cast gives both sides the type CK_RV, which spares the comparison a mix of integer types.
  EXPECT_EQ(host.initialize(path), static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  const QString log = moduleLog();
  EXPECT_TRUE(log.contains(QString::fromUtf8(c.reason))) << log.toStdString();
  if (c.key != nullptr) {
    // For the key "release" this looks for the text key "release", quotes included, so a longer
    // name that merely starts the same does not match.
    EXPECT_TRUE(log.contains(QStringLiteral("key \"%1\"").arg(QString::fromUtf8(c.key))))
        << log.toStdString();
  }
  // Not initialised: the next call says so.
  CK_INFO info{};
  EXPECT_EQ(host.f()->C_GetInfo(&info), static_cast<CK_RV>(CKR_CRYPTOKI_NOT_INITIALIZED));
  EXPECT_TRUE(signPosts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadConfig,
    ::testing::Values(
        BadConfigCase{"NoClientConfig",
                      "TOKEN_LABEL = x\n[k]\nGUID = 9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\n",
                      nullptr, "CLIENT_CONFIG (the client configuration file) is missing"},
        BadConfigCase{"ClientConfigMissing", "CLIENT_CONFIG = /nonexistent/client.ini\n", nullptr,
                      "CLIENT_CONFIG \"/nonexistent/client.ini\" cannot be read"},
        BadConfigCase{"KeyAboveTheFirstToken",
                      "CLIENT_CONFIG = {client}\n[k]\nGUID = 9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\n"
                      "[token:a]\n",
                      "k", "is above the first [token:...] section"},
        BadConfigCase{"TwoTokensOneLabel",
                      "CLIENT_CONFIG = {client}\n[token:a]\n[token:b]\nTOKEN_LABEL = a\n", nullptr,
                      "two tokens are labelled \"a\""},
        BadConfigCase{"NotAnIniLine", "CLIENT_CONFIG = {client}\n[k]\nGUID\n", nullptr,
                      "line 3: expected KEY = VALUE"},
        BadConfigCase{"GuidNotAGuid", "CLIENT_CONFIG = {client}\n[release]\nGUID = 1234\n",
                      "release", "GUID \"1234\" is not a GUID"},
        BadConfigCase{"UnknownKeyInSection",
                      "CLIENT_CONFIG = {client}\n[release]\nGUID = "
                      "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\nCERT = x.pem\n",
                      "release", "unknown key CERT"},
        BadConfigCase{"NoPublicKeySource",
                      "CLIENT_CONFIG = {client}\n[release]\nGUID = "
                      "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\n",
                      "release", "needs CERTIFICATE, or SPID and KEY_ID, for its public key"},
        // The library's INI grammar with the module's strictness on top.
        BadConfigCase{"LineNumberCountsContinuedLines",
                      "CLIENT_CONFIG = {client}\nTOKEN_LABEL = a\\\nb\n\n[k]\nGUID\n", nullptr,
                      "line 6: expected KEY = VALUE"},
        BadConfigCase{"ListValue", "CLIENT_CONFIG = {client}\nTOKEN_LABEL = Build, nightly\n",
                      nullptr, "line 2: the value of TOKEN_LABEL is a list"},
        BadConfigCase{"TypedValue", "CLIENT_CONFIG = {client}\nTOKEN_LABEL = @ByteArray(x)\n",
                      nullptr, "line 2: the value of TOKEN_LABEL is in the type notation"},
        BadConfigCase{"QuoteNotClosed", "CLIENT_CONFIG = {client}\nTOKEN_LABEL = \"Build\n[k]\n",
                      nullptr, "line 2: the value of TOKEN_LABEL has a control character"},
        BadConfigCase{"HeaderWithoutBracket", "CLIENT_CONFIG = {client}\n[token:a\n", nullptr,
                      "line 2: a section header must end with ']'"},
        BadConfigCase{"SectionTwice", "CLIENT_CONFIG = {client}\n[token:a]\n[ token:a ]\n", nullptr,
                      "line 3: section \"token:a\" is given twice"},
        BadConfigCase{"GeneralAfterAKey", "CLIENT_CONFIG = {client}\n[General]\n", nullptr,
                      "line 2: [General] (the top level) may only open the file"},
        BadConfigCase{"KeyIdNotANumber",
                      "CLIENT_CONFIG = {client}\n[release]\nSPID = 5A1D0001\nKEY_ID = one\n"
                      "CONTENT_ID = c0de01\n",
                      "release", "KEY_ID \"one\" is not a number"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// The file is read in the grammar of the library's client configuration
// (with "#" comment lines as well): the token labels show what was read.
struct GrammarCase {
  const char* label;
  // The file; {client} stands for CLIENT_CONFIG's value.
  const char* text;
  // Compared in order with what C_GetSlotList returns, so the labels stand in the order of the
  // slots. Blanks at either end cannot be tested here, since the test trims what it reads.
  std::vector<const char*> tokens;  // the token labels, slot by slot
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.label; }

class Grammar : public Pkcs11Session, public ::testing::WithParamInterface<GrammarCase> {};

// The labels are read back through the PKCS #11 calls a host would use, so a case covers the whole
// way from the bytes of the file to the token information.
TEST_P(Grammar, TokenLabelsReadAsTheLibraryReadsIni) {
  const GrammarCase& c = GetParam();
  // Kept as bytes rather than a QString: the byte order mark and the CR LF line ends are what one
  // case is about, and decoding UTF-8 into a QString drops a leading mark.
  QByteArray text(c.text);
  text.replace("{client}", server().configPath().toUtf8());
  const QString path = dir() + QStringLiteral("/grammar.ini");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  // Needed here because the QFile lives until the end of the test: without it the text could still
  // sit in the buffer when the module opens the path.
  file.close();

  ModuleHost host;
  ASSERT_EQ(host.initialize(path), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  CK_ULONG count = 0;
  // First half of the usual two-call pattern: with a null list only the number of slots is
  // returned, which then sizes the vector for the second call. CK_TRUE leaves out slots without a
  // token.
  ASSERT_EQ(host.f()->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  std::vector<CK_SLOT_ID> slots(count);
  ASSERT_EQ(host.f()->C_GetSlotList(CK_TRUE, slots.data(), &count), static_cast<CK_RV>(CKR_OK));
  std::vector<QByteArray> labels;
  for (const CK_SLOT_ID slot : slots) {
    CK_TOKEN_INFO info{};
    ASSERT_EQ(host.f()->C_GetTokenInfo(slot, &info), static_cast<CK_RV>(CKR_OK));
    // The label field is 32 bytes padded with blanks and has no terminating null, hence the
    // explicit length. "CRLF" arrives with 28 blanks behind it, which trimmed() takes off.
    labels.push_back(QByteArray(reinterpret_cast<const char*>(info.label), 32).trimmed());
  }
  EXPECT_EQ(labels, std::vector<QByteArray>(c.tokens.begin(), c.tokens.end()));
}

// Escapes pass through C++ first: \\x42 in the literal is \x42 in the file, which the module reads
// as "B". %5F in a key name is an underscore, so TOKEN%5FLABEL sets TOKEN_LABEL. A semicolon
// starts a comment outside quotes but is text inside them, and a comma needs the quotes, or the
// value would be refused as a list. The byte order mark is a literal of its own because the C of
// CLIENT_CONFIG is a hex digit and would be drawn into the \xbf escape.
INSTANTIATE_TEST_SUITE_P(
    Files, Grammar,
    ::testing::Values(
        GrammarCase{"QuotesWithEscapes",
                    "CLIENT_CONFIG = {client}\nTOKEN_LABEL = \"Build \\\"A\\\" \\x42 ; x\"\n",
                    {"Build \"A\" B ; x"}},
        GrammarCase{"ContinuationLine",
                    "CLIENT_CONFIG = {client}\nTOKEN_LABEL = Build \\\nsigning\n",
                    {"Build signing"}},
        GrammarCase{"ByteOrderMarkAndCrLf",
                    "\xef\xbb\xbf"
                    "CLIENT_CONFIG = {client}\r\nTOKEN_LABEL = CRLF\r\n",
                    {"CRLF"}},
        GrammarCase{"Comments",
                    "# the server\n; the label\nCLIENT_CONFIG = {client}\n"
                    "TOKEN_LABEL = Release ; said after a semicolon\n  # indented\n",
                    {"Release"}},
        GrammarCase{"EscapedKeyAndGeneralHeader",
                    "[general]\nCLIENT_CONFIG = {client}\nTOKEN%5FLABEL = Escaped\n",
                    {"Escaped"}},
        GrammarCase{"TokenSections",
                    "CLIENT_CONFIG = {client}\n\n[ token:personal ]\n[token:generic] \n"
                    "TOKEN_LABEL = \"Generic, shared\"\n",
                    {"personal", "Generic, shared"}}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Keys the configuration gets wrong in ways only their lookup shows (a
// certificate, what the server has) fail the first search, which names the
// key; nothing is signed.
class BadKey : public BadConfig {};

TEST_P(BadKey, FailsTheFirstSearchAndSaysWhy) {
  const BadConfigCase& c = GetParam();
  const QString path = writeCaseFile(c);
  ASSERT_FALSE(path.isEmpty());

  ModuleHost host;
  // Success here is half of the test: the same kind of file passes C_Initialize, so the error
  // below comes from resolving the keys and not from reading the configuration.
  ASSERT_EQ(host.initialize(path), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  const CK_SESSION_HANDLE session = host.openSession();
  CK_ATTRIBUTE none{};
  // A count of 0 means an empty template, which matches every object, so no attribute of "none" is
  // looked at. The error is expected from C_FindObjectsInit itself, before any C_FindObjects call.
  EXPECT_EQ(host.f()->C_FindObjectsInit(session, &none, 0),
            static_cast<CK_RV>(CKR_FUNCTION_FAILED));
  const QString log = moduleLog();
  EXPECT_TRUE(log.contains(QString::fromUtf8(c.reason))) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("key \"%1\"").arg(QString::fromUtf8(c.key))))
      << log.toStdString();
  EXPECT_TRUE(signPosts().empty());
}

// These rows depend on the test data. In TwoKeysOneOperation the GUID of [a] and the SPID, KEY_ID
// and CONTENT_ID of [b] must name one operation, and the later key gets the blame.
// NoSuchSignOperation differs from the working numbers only in its CONTENT_ID, c0de99 instead of
// c0de01.
INSTANTIATE_TEST_SUITE_P(
    Keys, BadKey,
    ::testing::Values(
        BadConfigCase{"CertificateUnreadable",
                      "CLIENT_CONFIG = {client}\n[release]\nGUID = "
                      "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\nCERTIFICATE = /nonexistent.pem\n",
                      "release", "CERTIFICATE \"/nonexistent.pem\" cannot be read"},
        BadConfigCase{"CertificateOfAnotherKey",
                      "CLIENT_CONFIG = {client}\n[release]\nSPID = 5A1D0001\nKEY_ID = 1\n"
                      "CONTENT_ID = c0de01\nCERTIFICATE = {cert384}\n",
                      "release", "CERTIFICATE is for another key than the server's"},
        BadConfigCase{"NoSuchSignOperation",
                      "CLIENT_CONFIG = {client}\n[release]\nSPID = 5A1D0001\nKEY_ID = 1\n"
                      "CONTENT_ID = c0de99\n",
                      "release", "the account signs with no sign operation of SPID 5A1D0001"},
        BadConfigCase{"TwoKeysOneOperation",
                      "CLIENT_CONFIG = {client}\n[a]\nGUID = 9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01\n"
                      "CERTIFICATE = {cert256}\n[b]\nSPID = 5A1D0001\nKEY_ID = 1\nCONTENT_ID = "
                      "c0de01\n",
                      "b", "its sign operation is also key \"a\"'s"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST_F(ModuleStart, MissingConfigurationFileIsArgumentsBad) {
  ModuleHost host;
  EXPECT_EQ(host.initialize(dir() + QStringLiteral("/none.ini")),
            static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("none.ini\" cannot be read")));
}

// Something else than a regular file as the configuration is refused at
// once: neither read without end (/dev/zero) nor waited on (a FIFO).
TEST_F(ModuleStart, AConfigurationThatIsNoRegularFileIsRefusedAtOnce) {
  const QString fifo = dir() + QStringLiteral("/fifo.ini");
  // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would wait for
  // good.
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  for (const QString& path : {QStringLiteral("/dev/zero"), fifo}) {
    // Made anew for each path, so each start has its own 30 seconds and the text tells which path
    // was being tried.
    const Deadline deadline(std::chrono::seconds(30), "C_Initialize on " + path.toStdString());
    // Declared after the deadline and therefore destroyed before it, so the host's teardown falls
    // within the time limit too.
    ModuleHost host;
    EXPECT_EQ(host.initialize(path), static_cast<CK_RV>(CKR_ARGUMENTS_BAD)) << path.toStdString();
  }
  // Both starts write to the same log, one refusal each, so the count is taken once after the
  // loop.
  EXPECT_EQ(moduleLog().count(QStringLiteral("cannot be read: it is not a regular file")), 2)
      << moduleLog().toStdString();
}

// Control characters of a key name (an escape sequence that would clear the
// terminal showing stderr) are written escaped.
TEST_F(ModuleStart, ControlCharactersOfAKeyNameAreEscaped) {
  const QString path = dir() + QStringLiteral("/escape.ini");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("CLIENT_CONFIG = " + server().configPath().toUtf8() + "\n\x1b[2J\x07 = 1\n");
  file.close();
  ModuleHost host;
  EXPECT_EQ(host.initialize(path), static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  const QString log = moduleLog();
  // The doubled backslashes make this the visible text \x1b[2J\x07, the escaped form, while the
  // check below looks for the raw ESC character anywhere in the log.
  EXPECT_TRUE(log.contains(QStringLiteral("\"\\x1b[2J\\x07\" is not a key name")))
      << log.toStdString();
  EXPECT_FALSE(log.contains(QChar(0x1b)));
}

// The module's log is never written through a link planted under its name,
// and a log it makes is its user's alone.
TEST_F(ModuleStart, TheModuleLogIsPrivateAndNeverALink) {
  const QString logPath = dir() + QStringLiteral("/module.log");
  const QString profile = dir() + QStringLiteral("/profile");
  // The name has to be free, because QFile::link() fails when something already exists there.
  QFile::remove(logPath);
  QFile target(profile);
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  target.write("export PATH=/usr/bin\n");
  target.close();
  ASSERT_TRUE(QFile::link(profile, logPath));
  {
    ModuleHost host;
    // A missing configuration is used because it makes the module log a line, so there is
    // something that could end up in the link's target. The host's own block ends its life before
    // the target is read.
    EXPECT_EQ(host.initialize(dir() + QStringLiteral("/none.ini")),
              static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  }
  ASSERT_TRUE(target.open(QIODevice::ReadOnly));
  EXPECT_EQ(target.readAll(), QByteArray("export PATH=/usr/bin\n"));
  target.close();

  // Removes the link and not the file it points to. The assertion also shows that the name still
  // exists after the first start.
  ASSERT_TRUE(QFile::remove(logPath));
  // With the mask cleared the mode of the new log is the module's own choice. Under a mask of 077
  // a file created with 0666 would also come out as 0600 and the check would prove nothing.
  const mode_t previous = umask(0);
  {
    ModuleHost host;
    EXPECT_EQ(host.initialize(dir() + QStringLiteral("/none.ini")),
              static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
  }
  // The mask belongs to the whole process, so it must be put back for later tests. The block above
  // uses EXPECT and not ASSERT, as a fatal failure would return before this line.
  umask(previous);
  struct stat info {};
  // lstat() describes the name itself, where stat() would follow a link and report on its target.
  ASSERT_EQ(lstat(QFile::encodeName(logPath).constData(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The mask strips the file type and keeps the permission, set-id and sticky bits: a regular
  // file's 0100600 becomes 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("none.ini\" cannot be read")));
}

// Keys named by GUID with a certificate need nothing from the server: the
// whole module, from its function list to every attribute, runs offline.
TEST_F(ModuleStart, KeysWithCertificatesNeedNoRequestAtAll) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("a"), kSha256, certificateFile(kSha256)) +
                        keyByGuid(QStringLiteral("b"), kSha512, certificateFile(kSha512, false)));
  // Counting starts here, so requests made while the fixture and the configuration were set up do
  // not matter.
  server().clearRequests();
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  const CK_SESSION_HANDLE session = host.openSession();
  const auto all = host.find(session, {});
  // Three objects for each of the two configured keys.
  EXPECT_EQ(all.size(), 6u);
  for (const CK_OBJECT_HANDLE object : all) {
    // The values are dropped on purpose, and not every object need have every attribute. Reading
    // them only gives the module the chance to send a request, which the check below would see.
    for (const CK_ATTRIBUTE_TYPE type : {CKA_CLASS, CKA_LABEL, CKA_ID, CKA_MODULUS, CKA_VALUE})
      host.attribute(session, object, type);
  }
  EXPECT_TRUE(server().requests().empty()) << server().requests().size() << " requests";
}

// Keys the server has to name are resolved once, at the first search and
// never at C_Initialize: one permission query for all of them and one
// public key query per key.
TEST_F(ModuleStart, SearchedKeysAreResolvedOnceAtTheFirstSearch) {
  const QString config = writeModuleConfig(keyBySearch(QStringLiteral("a"), kSha256) +
                                           keyBySearch(QStringLiteral("b"), kSha384) +
                                           keyByGuidWithFetchedKey(QStringLiteral("c"), kSha512));
  server().clearRequests();
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
  const CK_SESSION_HANDLE session = host.openSession();
  CK_TOKEN_INFO info{};
  // Token information, like opening the session, has to be answered from the configuration alone,
  // so the request list is still empty after it.
  ASSERT_EQ(host.f()->C_GetTokenInfo(0, &info), static_cast<CK_RV>(CKR_OK));
  EXPECT_TRUE(server().requests().empty()) << server().requests().size() << " requests";

  // Only "b" is asked for, yet the search resolves all three keys, which is why the counts below
  // cover "a" and "c" as well.
  const CK_OBJECT_HANDLE key = host.object(session, CKO_PRIVATE_KEY, "b");
  ASSERT_NE(key, 0u);
  // Taken straight after the search, so that the attribute reads and the second search further
  // down can be held against it.
  const std::size_t afterSearch = server().requests().size();
  int permissionQueries = 0;
  int keyQueries = 0;
  for (const RecordedRequest& request : server().requests()) {
    if (request.path.startsWith(server().signingPath(QStringLiteral("P2")))) ++permissionQueries;
    if (request.path.startsWith(server().signingPath(QStringLiteral("P6")))) ++keyQueries;
  }
  EXPECT_EQ(permissionQueries, 1);
  // One each for "a", "b" and "c": the key named by GUID has no certificate here, so its public
  // key is fetched too.
  EXPECT_EQ(keyQueries, 3);
  const QByteArray id = host.attribute(session, key, CKA_ID);
  // CKA_ID holds the GUID's 16 bytes in the order they are written: 36 characters less 4 dashes
  // are 32 hex digits. toHex() gives lower case, so the GUID in the test data must be lower case
  // as well.
  EXPECT_EQ(id.toHex(), QByteArray(kSha384.guid).replace('-', ""));
  host.attribute(session, key, CKA_MODULUS);
  // A second search, this time for everything, must be served from what the first one resolved.
  host.find(session, {});
  EXPECT_EQ(server().requests().size(), afterSearch);
}

// pReserved names the configuration; ZARN_PKCS11_CONFIG is the fallback.
TEST_F(ModuleStart, ReservedArgumentComesBeforeTheEnvironment) {
  // Stays in force for the whole test. The first start succeeds in spite of it, and the second,
  // given no argument, fails because of it, which shows that the variable is read at all.
  const ScopedEnv broken("ZARN_PKCS11_CONFIG", "/nonexistent/module.ini");
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("a"), kSha256, certificateFile(kSha256)));
  {
    ModuleHost host;
    EXPECT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  }
  ModuleHost host;
  EXPECT_EQ(host.initialize(), static_cast<CK_RV>(CKR_ARGUMENTS_BAD));
}

TEST_F(ModuleStart, WithoutConfigurationTheSlotHasNoToken) {
  const ScopedEnv none("ZARN_PKCS11_CONFIG", "");
  ModuleHost host;
  ASSERT_EQ(host.initialize(), static_cast<CK_RV>(CKR_OK));
  // Starts at a value the module would not return, so the 0 below must have been written by the
  // call.
  CK_ULONG count = 5;
  EXPECT_EQ(host.f()->C_GetSlotList(CK_TRUE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(count, 0u);
  // CK_FALSE counts slots without a token too, so the one slot shows up here but not in the call
  // above.
  EXPECT_EQ(host.f()->C_GetSlotList(CK_FALSE, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(count, 1u);
  CK_SLOT_INFO slot{};
  ASSERT_EQ(host.f()->C_GetSlotInfo(0, &slot), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(slot.flags & CKF_TOKEN_PRESENT, 0u);
  CK_TOKEN_INFO token{};
  EXPECT_EQ(host.f()->C_GetTokenInfo(0, &token), static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
  CK_SESSION_HANDLE session = 0;
  // PKCS #11 requires CKF_SERIAL_SESSION on every session. Without it the call could fail for that
  // reason instead of the absent token.
  EXPECT_EQ(host.f()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session),
            static_cast<CK_RV>(CKR_TOKEN_NOT_PRESENT));
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(ModuleStart, InitializeTwiceAndUnlockedHostsAreRefused) {
  const QString config =
      writeModuleConfig(keyByGuid(QStringLiteral("a"), kSha256, certificateFile(kSha256)));
  ModuleHost host;
  ASSERT_EQ(host.initialize(config), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.f()->C_Initialize(nullptr), static_cast<CK_RV>(CKR_CRYPTOKI_ALREADY_INITIALIZED));
  ASSERT_EQ(host.finalize(), static_cast<CK_RV>(CKR_OK));
  // Called through the function list directly, so the answer is the module's own to a second
  // finalize.
  EXPECT_EQ(host.f()->C_Finalize(nullptr), static_cast<CK_RV>(CKR_CRYPTOKI_NOT_INITIALIZED));

  // Only the operating system's locking: host mutex callbacks without it
  // cannot be honoured.
  CK_C_INITIALIZE_ARGS args{};
  // All four callbacks are set because PKCS #11 wants either all of them or none; a partial set
  // would be an argument error and not a locking one.
  args.CreateMutex = [](CK_VOID_PTR_PTR) -> CK_RV { return CKR_OK; };
  args.DestroyMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
  args.LockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
  args.UnlockMutex = [](CK_VOID_PTR) -> CK_RV { return CKR_OK; };
  // The flags are still 0, which together with callbacks tells the module that it must use them.
  EXPECT_EQ(host.f()->C_Initialize(&args), static_cast<CK_RV>(CKR_CANT_LOCK));
  // With callbacks and this flag both present the module may choose, so it can take the operating
  // system's locking and accept the same callbacks.
  args.flags = CKF_OS_LOCKING_OK;
  args.pReserved = nullptr;
  const ScopedEnv env("ZARN_PKCS11_CONFIG", config.toUtf8());
  // Starting now also shows that the refused call left nothing initialised behind. The null
  // pReserved sends the module to the environment variable for its configuration.
  EXPECT_EQ(host.f()->C_Initialize(&args), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host.finalize(), static_cast<CK_RV>(CKR_OK));
}

}  // namespace
}  // namespace zarn::test
