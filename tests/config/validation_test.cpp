/*
 * Pins down what argument validation returns and what it logs, from whole argument sets down to
 * single GUIDs, URLs and files. Most tests start a LogCapture, call one function and compare both
 * the return code and the captured lines, so a changed log text fails here just as a changed
 * result does. Tables of cases drive the type, GUID, URL and read-failure checks. The file tests
 * share a fixture with a temporary folder, and adapt to whether they run as root, since root is
 * not held back by file modes.
 */
#include "config/validation.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "log_capture.h"

namespace zarn {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// One input through the generic validation, with every line it writes.
struct RuleCase {
  // Doubles as the gtest name of the case, so it has to be unique within its table and made of
  // letters and digits.
  const char* name;
  ArgNameId id;
  ArgTypeId type;
  // A QVariant rather than text, because the same rule has to cope with strings, signed and
  // unsigned integers, byte arrays and an invalid variant.
  QVariant value;
  ReturnCode code;
  QStringList lines;  // between "Running generic argument validation" and the end
};

// Has to live in the namespace of RuleCase for gtest to find it; failures then show the case name
// instead of raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

class TypeRuleTest : public ::testing::TestWithParam<RuleCase> {};

// Runs the value as the single entry of an argument set. The expected log is put together from the
// fixed first line, the lines of the case and, on success, the closing OK line. Since the whole
// list is compared, an extra line or one in the wrong order fails too.
TEST_P(TypeRuleTest, ChecksByTypeWithItsPhrases) {
  const RuleCase& c = GetParam();
  const ArgMap inputs{{c.id, ArgEntry{c.value, c.type}}};
  test::LogCapture capture;
  EXPECT_EQ(validateArgumentSet(inputs), c.code);
  QStringList expected{q("DEBUG Running generic argument validation")};
  expected << c.lines;
  // A failed set ends with its error line; the closing message must not follow.
  if (c.code == Ok) {
    expected << q("DEBUG I/O argument set OK");
  }
  EXPECT_EQ(capture.lines(), expected);
}

// A single double-quote character, which FileTest::quoted puts on both sides of a path.
const QString kQuoted = q("\"");

// The number in a line is the numeric value of the ArgNameId, such as 20 for FileSize. Number
// takes 0 and 4294967295, which is beyond a 32-bit int, but not -1 or 1.5. An empty hex string
// passes while an empty String fails. Json, Username, Password and Guid failures log two errors,
// first the cause and then the argument. File, ByteArray, Any and the unnamed type 10 pass without
// a line of their own, yet an invalid QVariant fails even for ByteArray, so validity has to be
// checked before the type.
INSTANTIATE_TEST_SUITE_P(
    Rules, TypeRuleTest,
    ::testing::Values(
        RuleCase{"NumberText",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(q("12")),
                 Ok,
                 {q("DEBUG I/O argument 20 contains a valid numberic value ( \"12\" )")}},
        RuleCase{"NumberZero",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(0),
                 Ok,
                 {q("DEBUG I/O argument 20 contains a valid numberic value ( \"0\" )")}},
        RuleCase{"NumberAboveIntRange",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(qulonglong{4294967295u}),
                 Ok,
                 {q("DEBUG I/O argument 20 contains a valid numberic value ( \"4294967295\" )")}},
        RuleCase{"NumberNegative",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(-1),
                 ValidationFailed,
                 {q("ERROR I/O argument 20 does not contain a valid numberic value")}},
        RuleCase{"NumberFraction",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(q("1.5")),
                 ValidationFailed,
                 {q("ERROR I/O argument 20 does not contain a valid numberic value")}},
        RuleCase{"NumberWord",
                 ArgNameId::FileSize,
                 ArgTypeId::Number,
                 QVariant(q("abc")),
                 ValidationFailed,
                 {q("ERROR I/O argument 20 does not contain a valid numberic value")}},
        RuleCase{"String",
                 ArgNameId::FileName,
                 ArgTypeId::String,
                 QVariant(q("app.bin")),
                 Ok,
                 {q("DEBUG I/O argument 19 contains a valid string ( \"app.bin\" )")}},
        RuleCase{"StringEmpty",
                 ArgNameId::FileName,
                 ArgTypeId::String,
                 QVariant(q("")),
                 ValidationFailed,
                 {q("ERROR I/O argument 19 does not contain a valid string")}},
        RuleCase{"HexMixedCase",
                 ArgNameId::Spid,
                 ArgTypeId::HexString,
                 QVariant(q("deadBEEF09")),
                 Ok,
                 {q("DEBUG I/O argument 1 contains a valid hex-string ( \"deadBEEF09\" )")}},
        RuleCase{"HexEmpty",
                 ArgNameId::Spid,
                 ArgTypeId::HexString,
                 QVariant(q("")),
                 Ok,
                 {q("DEBUG I/O argument 1 contains a valid hex-string ( \"\" )")}},
        RuleCase{"HexPrefixed",
                 ArgNameId::Spid,
                 ArgTypeId::HexString,
                 QVariant(q("0x12")),
                 ValidationFailed,
                 {q("ERROR I/O argument 1 does not contain a valid hex-string")}},
        RuleCase{"HexTrailingNewline",
                 ArgNameId::Spid,
                 ArgTypeId::HexString,
                 QVariant(q("ABCD\n")),
                 ValidationFailed,
                 {q("ERROR I/O argument 1 does not contain a valid hex-string")}},
        // Digits and letters of other scripts are no hexadecimal digits
        // (Arabic-Indic three, fullwidth A, Kelvin sign).
        RuleCase{"HexOtherScripts",
                 ArgNameId::Spid,
                 ArgTypeId::HexString,
                 QVariant(QString::fromUtf8("12\xd9\xa3\xef\xbc\xa1\xe2\x84\xaa")),
                 ValidationFailed,
                 {q("ERROR I/O argument 1 does not contain a valid hex-string")}},
        RuleCase{"Json",
                 ArgNameId::RequestFilter,
                 ArgTypeId::Json,
                 QVariant(q(R"({"state":"secret-filter"})")),
                 Ok,
                 {q("DEBUG I/O argument 16 contains valid Json data")}},
        RuleCase{"JsonBroken",
                 ArgNameId::RequestFilter,
                 ArgTypeId::Json,
                 QVariant(q("{x")),
                 ValidationFailed,
                 {q("ERROR \"unterminated object\""),
                  q("ERROR I/O argument 16 does not contain valid Json data")}},
        RuleCase{"Username",
                 ArgNameId::UserName,
                 ArgTypeId::Username,
                 QVariant(q("alice")),
                 Ok,
                 {q("DEBUG I/O argument 17 contains a valid username")}},
        RuleCase{"UsernameEmpty",
                 ArgNameId::UserName,
                 ArgTypeId::Username,
                 QVariant(q("")),
                 ValidationFailed,
                 {q("ERROR Invalid username"),
                  q("ERROR I/O argument 17 does not contain a valid username")}},
        RuleCase{"Password",
                 ArgNameId::Password,
                 ArgTypeId::Password,
                 QVariant(q("s3cret!")),
                 Ok,
                 {q("DEBUG I/O argument 18 contains a valid password")}},
        RuleCase{"PasswordEmpty",
                 ArgNameId::Password,
                 ArgTypeId::Password,
                 QVariant(q("")),
                 ValidationFailed,
                 {q("ERROR Invalid password"),
                  q("ERROR I/O argument 18 does not contain a valid password")}},
        RuleCase{"Guid",
                 ArgNameId::SignOperationGuid,
                 ArgTypeId::Guid,
                 QVariant(q("0a1b2c3d-aaaa-bbbb-cccc-0123456789ab")),
                 Ok,
                 {q("DEBUG I/O argument 12 contains a valid guid")}},
        RuleCase{
            "GuidBroken",
            ArgNameId::SignOperationGuid,
            ArgTypeId::Guid,
            QVariant(q("0a1b2c3d-aaaa")),
            ValidationFailed,
            {q("ERROR Invalid GUID"), q("ERROR I/O argument 12 does not contain a valid guid")}},
        RuleCase{"FileIsNotChecked",
                 ArgNameId::ConfigFile,
                 ArgTypeId::File,
                 QVariant(q("/no/such/file")),
                 Ok,
                 {}},
        RuleCase{"ByteArrayIsNotChecked",
                 ArgNameId::Signature,
                 ArgTypeId::ByteArray,
                 QVariant(QByteArray()),
                 Ok,
                 {}},
        RuleCase{"AnyIsNotChecked", ArgNameId::KeyId, ArgTypeId::Any, QVariant(q("")), Ok, {}},
        RuleCase{"UnknownTypeIsNotChecked",
                 ArgNameId::KeyId,
                 static_cast<ArgTypeId>(10),
                 QVariant(q("")),
                 Ok,
                 {}},
        RuleCase{"InvalidVariantFailsWhateverItsType",
                 ArgNameId::Signature,
                 ArgTypeId::ByteArray,
                 QVariant(),
                 ValidationFailed,
                 {q("ERROR I/O argument 5 does not contain valid variant value")}}),
    [](const ::testing::TestParamInfo<RuleCase>& p) { return p.param.name; });

// The three values are invalid and listed with the largest id first: FileSize is 20, Spid 1 and
// Identity 10. The single error for 1 shows that the set is walked by id, not in the order written
// here, and that the walk ends at the first failure.
TEST(ValidateArgumentSet, StopsAtTheSmallestFailingNameId) {
  const ArgMap inputs{
      {ArgNameId::FileSize, ArgEntry{QVariant(-5), ArgTypeId::Number}},
      {ArgNameId::Spid, ArgEntry{QVariant(q("xyz")), ArgTypeId::HexString}},
      {ArgNameId::Identity, ArgEntry{QVariant(q("")), ArgTypeId::String}},
  };
  test::LogCapture capture;
  EXPECT_EQ(validateArgumentSet(inputs), ValidationFailed);
  // Lines fetched for one level come without the level word that capture.lines() puts in front.
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{q("I/O argument 1 does not contain a valid hex-string")});
}

// Uses values that pass, since a successful check is where other types, such as String, log the
// value itself.
TEST(ValidateArgumentSet, WritesNoSecretOrPrivateValue) {
  const ArgMap inputs{
      {ArgNameId::RequestFilter, ArgEntry{QVariant(q(R"({"k":"filter-value"})")), ArgTypeId::Json}},
      {ArgNameId::UserName, ArgEntry{QVariant(q("user-value")), ArgTypeId::Username}},
      {ArgNameId::Password, ArgEntry{QVariant(q("password-value")), ArgTypeId::Password}},
      {ArgNameId::SignOperationGuid,
       ArgEntry{QVariant(q("abcd-abcd-abcd-abcd-abcd")), ArgTypeId::Guid}},
  };
  test::LogCapture capture;
  EXPECT_EQ(validateInputs(&inputs), Ok);
  // Two opening lines, one for each of the four arguments and two closing ones make 8. Without
  // this count the search below would also succeed on an empty log.
  EXPECT_EQ(capture.lines().size(), 8);
  // These words must not occur in the fixed log phrases, or the search would find them there.
  for (const char* secret : {"filter-value", "user-value", "password-value", "abcd"}) {
    EXPECT_FALSE(capture.anyContains(q(secret))) << secret;
  }
}

// validateInputs adds one line before and one after those of validateArgumentSet.
TEST(ValidateInputs, FramesTheGenericValidation) {
  const ArgMap inputs{{ArgNameId::FileName, ArgEntry{QVariant(q("a")), ArgTypeId::String}}};
  test::LogCapture capture;
  EXPECT_EQ(validateInputs(&inputs), Ok);
  EXPECT_EQ(
      capture.lines(),
      (QStringList{q("DEBUG Validating inputs"), q("DEBUG Running generic argument validation"),
                   q("DEBUG I/O argument 19 contains a valid string ( \"a\" )"),
                   q("DEBUG I/O argument set OK"), q("DEBUG Inputs OK")}));
  // A null set is the calling code's mistake, not bad input, and so has a code different from
  // ValidationFailed.
  EXPECT_EQ(validateInputs(nullptr), InternalError);
}

struct GuidCase {
  const char* name;
  const char* text;
  bool valid;
};

void PrintTo(const GuidCase& c, std::ostream* os) { *os << c.name; }

class GuidTest : public ::testing::TestWithParam<GuidCase> {};

// A valid GUID logs nothing and a refused one logs a single line that does not repeat the text.
TEST_P(GuidTest, FiveGroupsOfFourToTwentyFiveHexDigits) {
  const GuidCase& c = GetParam();
  test::LogCapture capture;
  EXPECT_EQ(checkGuid(QVariant(q(c.text))), c.valid ? Ok : ValidationFailed);
  EXPECT_EQ(capture.lines(), c.valid ? QStringList() : QStringList{q("ERROR Invalid GUID")});
}

// The long groups sit on either side of the upper limit: 16 digits plus 9 make 25 and pass, 16
// plus 10 make 26 and fail. At the lower end 4 passes and 3 fails. The usual 8-4-4-4-12 layout
// lies within these limits. TrailingNewline is there because $ in a Perl-style pattern also
// matches before a final line break, so a check anchored that way would accept the text.
INSTANTIATE_TEST_SUITE_P(
    Groups, GuidTest,
    ::testing::Values(GuidCase{"FiveByFour", "abcd-ABCD-0123-4567-89ef", true},
                      GuidCase{"Standard", "123e4567-e89b-12d3-a456-426614174000", true},
                      GuidCase{"GroupOf25", "abcd-abcd-abcd-abcd-0123456789abcdef012345678", true},
                      GuidCase{"GroupOf26", "abcd-abcd-abcd-abcd-0123456789abcdef0123456789",
                               false},
                      GuidCase{"GroupOf3", "abc-abcd-abcd-abcd-abcd", false},
                      GuidCase{"SixGroups", "abcd-abcd-abcd-abcd-abcd-abcd", false},
                      GuidCase{"FourGroups", "abcd-abcd-abcd-abcd", false},
                      GuidCase{"EmptyGroup", "abcd--abcd-abcd-abcd", false},
                      GuidCase{"NotHex", "abcd-abcg-abcd-abcd-abcd", false},
                      GuidCase{"TrailingNewline", "abcd-abcd-abcd-abcd-abcd\n", false},
                      GuidCase{"Braced", "{abcd-abcd-abcd-abcd-abcd}", false},
                      GuidCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<GuidCase>& p) { return p.param.name; });

struct UrlCase {
  const char* name;
  // A QVariant, so that a case can also pass an argument that has no value at all.
  QVariant value;
  const char* error;  // null when the URL passes
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

class UrlTest : public ::testing::TestWithParam<UrlCase> {};

// Compares error lines alone, which leaves checkUrl free to write lines of other levels.
TEST_P(UrlTest, NeedsTextThatStrictParsingAccepts) {
  const UrlCase& c = GetParam();
  test::LogCapture capture;
  EXPECT_EQ(checkUrl(c.value), c.error == nullptr ? Ok : ValidationFailed);
  EXPECT_EQ(capture.lines(log::Level::Error),
            c.error == nullptr ? QStringList() : QStringList{q(c.error)});
}

// An empty text and an invalid variant share one message, as neither gives a string to parse. The
// other two failures are strings that break URL syntax: a raw blank in the path, and an IPv6 host
// whose bracket is not closed.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTest,
    ::testing::Values(
        UrlCase{"Https", QVariant(q("https://sign.example.com/api/v1/")), nullptr},
        UrlCase{"Empty", QVariant(q("")), "Provided URL is not a valid string"},
        UrlCase{"Absent", QVariant(), "Provided URL is not a valid string"},
        UrlCase{"Space", QVariant(q("https://sign.example.com/a b")), "Provided URL is invalid"},
        UrlCase{"BrokenHost", QVariant(q("https://[::1/")), "Provided URL is invalid"}),
    [](const ::testing::TestParamInfo<UrlCase>& p) { return p.param.name; });

// Gives each test a new temporary folder, so files with the same name in different tests do not
// meet.
class FileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, which therefore can rely on the
  // folder.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Creates or overwrites a file in the folder and returns its path. EXPECT is used because the
  // ASSERT macros need a function returning void. The content reaches the disk when file is
  // destroyed at the return.
  QString write(const char* name, const QByteArray& content) {
    const QString path = dir_.filePath(q(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  // A file of that size without its blocks on disk.
  QString sparse(const char* name, qint64 size) {
    // Creates the file empty and then extends it, so a size of 3 GiB costs no writing of 3 GiB on
    // file systems that support holes.
    const QString path = write(name, QByteArray());
    EXPECT_TRUE(QFile::resize(path, size));
    return path;
  }

  static QString quoted(const QString& path) { return kQuoted + path + kQuoted; }

  // Its destructor removes the folder with everything the test put there.
  QTemporaryDir dir_;
};

// The file exists and can be read, so the wrong type is the one reason left for the refusal. It
// counts as an internal error because the type is set by code, not by the input.
TEST_F(FileTest, FileArgumentMustCarryTheFileType) {
  test::LogCapture capture;
  EXPECT_EQ(checkFileArgument(ArgEntry{QVariant(write("a.ini", "x")), ArgTypeId::String}),
            InternalError);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{q("File argument security check was tried to be done for an argument "
                          "which ARGTYPE was not file.")});
}

TEST_F(FileTest, FileArgumentMustNameAReadableRegularFile) {
  const QString file = write("client.ini", "A=1\n");
  test::LogCapture capture;
  EXPECT_EQ(checkFileArgument(ArgEntry{QVariant(file), ArgTypeId::File}), Ok);
  EXPECT_EQ(capture.lines(),
            QStringList{q("DEBUG ") + quoted(file) + q(" found and it is readable.")});

  // A link is followed, as with any input file.
  const QString link = dir_.filePath(q("link.ini"));
  ASSERT_TRUE(QFile::link(file, link));
  EXPECT_EQ(checkFileArgument(ArgEntry{QVariant(link), ArgTypeId::File}), Ok);

  const QString dangling = dir_.filePath(q("dangling.ini"));
  ASSERT_TRUE(QFile::link(dir_.filePath(q("missing.ini")), dangling));
  // The null QString appears in the message as a pair of quotes with nothing between them.
  for (const QString& bad : {dir_.path(), dir_.filePath(q("missing.ini")), dangling, QString()}) {
    // Drops the lines of the previous round, as the comparison below expects exactly one error.
    capture.clear();
    EXPECT_EQ(checkFileArgument(ArgEntry{QVariant(bad), ArgTypeId::File}), InvalidInput);
    EXPECT_EQ(capture.lines(log::Level::Error),
              QStringList{quoted(bad) + q(" doesn't exist, cannot be read or it is a directory.")});
  }
}

// Root reads files whatever their mode, and the tests run as root in CI:
// the checks run in a child that first becomes an unprivileged user (the
// owner of the file, so that only its mode keeps it from reading).
constexpr uid_t kUnprivilegedId = 65534;

// Returns the exit code for the child process: 0 when both functions refuse the file, 1 when one
// of them does not, 2 when the process could not give up root and the check would mean nothing.
int checkUnreadableAs(uid_t uid, gid_t gid, const QString& file) {
  // The order matters: groups go first and the user id last, because without root the process may
  // no longer change its groups. Setting the real, effective and saved ids together leaves no way
  // back to root. A run that is not root skips this and checks with its own ids.
  if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                        setresuid(uid, uid, uid) != 0)) {
    std::fprintf(stderr, "cannot become user %u\n", static_cast<unsigned>(uid));
    return 2;
  }
  // Also catches a process whose real user is not root but whose effective user is, which the
  // condition above does not cover.
  if (geteuid() == 0) {
    std::fprintf(stderr, "still root\n");
    return 2;
  }
  if (isReadableFile(file)) {
    std::fprintf(stderr, "isReadableFile said yes\n");
    return 1;
  }
  // A marker value: a failed read must leave the caller's buffer as it was.
  QByteArray out("untouched");
  const ReturnCode code = readInputFile(file, out);
  if (code != GeneralError || out != "untouched") {
    std::fprintf(stderr, "readInputFile gave 0x%x and %s\n", static_cast<unsigned>(code),
                 out.constData());
    return 1;
  }
  return 0;
}

TEST_F(FileTest, UnreadableFileIsNotReadable) {
  const QString file = write("locked", "x");
  // An empty set of permissions is mode 000, which locks out the owner as well.
  ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (uid == 0) {
    uid = kUnprivilegedId;
    gid = kUnprivilegedId;
    // Done while still root, since the child gives up the right to change owners.
    ASSERT_EQ(chown(QFile::encodeName(file).constData(), uid, gid), 0);
    // The folder must let the user in; the file alone stays closed.
    ASSERT_EQ(chmod(QFile::encodeName(dir_.path()).constData(), 0711), 0);
  }
  // The statement runs in a child process, so the change of user does not touch the other tests.
  // std::exit turns the result into the exit code and does not unwind the stack. The empty pattern
  // accepts whatever the child prints to stderr.
  EXPECT_EXIT(std::exit(checkUnreadableAs(uid, gid, file)), ::testing::ExitedWithCode(0), "");
}

TEST_F(FileTest, ReadsAWholeFile) {
  // The length is given because the data starts with a NUL byte, where a plain C string would end
  // at once: 2 bytes, 4 letters and 1 byte make 7.
  const QByteArray content("\x00\x01zarn\xff", 7);
  QByteArray out;
  EXPECT_EQ(readInputFile(write("data.bin", content), out), Ok);
  EXPECT_EQ(out, content);
}

// The files of "~/.zarn" are read as they are, never through a link, and
// only when they belong to this user; other input files follow links.
TEST_F(FileTest, OwnPrivateFileIsNeverReachedThroughALink) {
  const QString file = write("data.bin", "content");
  const QString link = dir_.filePath(q("link"));
  ASSERT_TRUE(QFile::link(file, link));
  QByteArray out;
  // Without a third argument the link is followed, which also proves that it works before the
  // stricter mode refuses it.
  ASSERT_EQ(readInputFile(link, out), Ok);
  EXPECT_EQ(out, QByteArray("content"));

  test::LogCapture capture;
  // Reset, because out still holds the content from the read above.
  out = "untouched";
  EXPECT_EQ(readInputFile(link, out, FileTrust::OwnPrivateFile), GeneralError);
  EXPECT_EQ(out, QByteArray("untouched"));
  EXPECT_EQ(capture.lines(),
            QStringList{q("ERROR Cannot open ") + quoted(link) + q(" a symbolic link")});
  ASSERT_EQ(readInputFile(file, out, FileTrust::OwnPrivateFile), Ok);
  EXPECT_EQ(out, QByteArray("content"));

  // Changing the owner takes root, so other runs leave this part out. Root could still read the
  // file, which means the refusal comes from the ownership check and not from the file mode.
  if (geteuid() == 0) {
    ASSERT_EQ(chown(QFile::encodeName(file).constData(), 4242, 4242), 0);
    capture.clear();
    EXPECT_EQ(readInputFile(file, out, FileTrust::OwnPrivateFile), GeneralError);
    EXPECT_EQ(capture.lines(),
              QStringList{q("ERROR Cannot open ") + quoted(file) + q(" owned by another user")});
    EXPECT_EQ(readInputFile(file, out), Ok) << "any readable file is still an input file";
  }
}

struct ReadFailure {
  const char* name;
  // Sizes from 0 up create a sparse file; the two negative values are markers and never reach
  // sparse().
  qint64 size;  // -1: no file, -2: a directory
  ReturnCode code;
  const char* line;  // %1 is the quoted path
};

void PrintTo(const ReadFailure& c, std::ostream* os) { *os << c.name; }

// FileTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class ReadInputFileFailureTest : public FileTest,
                                 public ::testing::WithParamInterface<ReadFailure> {};

// Covers files refused for what they are or how large they are. The output buffer must stay as it
// was and exactly one line must be logged.
TEST_P(ReadInputFileFailureTest, RefusesWithoutAllocating) {
  const ReadFailure& c = GetParam();
  QString path = dir_.filePath(q("input"));
  if (c.size == -2) {
    path = dir_.path();
  } else if (c.size >= 0) {
    path = sparse("input", c.size);
  }
  test::LogCapture capture;
  QByteArray out("untouched");
  EXPECT_EQ(readInputFile(path, out), c.code);
  EXPECT_EQ(out, QByteArray("untouched"));
  const QString expected = q(c.line).arg(quoted(path));
  EXPECT_EQ(capture.lines(), QStringList{expected});
}

// The upper limit excludes 4 GiB itself: 1 << 32 is 4294967296 and already too big. 3 << 30 is
// 3221225472, below that limit but above 2147483647, the largest size an int can express, so it
// ends as a failed allocation instead. The shifts start from qint64 because shifting a 32-bit int
// by 32 is undefined.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadInputFileFailureTest,
    ::testing::Values(
        ReadFailure{"Missing", -1, GeneralError, "ERROR Cannot find file %1"},
        ReadFailure{"Directory", -2, GeneralError, "ERROR Cannot find file %1"},
        ReadFailure{"Empty", 0, GeneralError, "ERROR %1 is empty or cannot be fetched"},
        ReadFailure{"FourGiB", qint64{1} << 32, GeneralError, "ERROR %1 is too big"},
        ReadFailure{"OverFourGiB", (qint64{1} << 32) + 1, GeneralError, "ERROR %1 is too big"},
        // Below the limit, but beyond what one Qt 5 byte array can hold.
        ReadFailure{"ThreeGiB", qint64{3} << 30, AllocationFailed, "FATAL Cannot allocate memory"}),
    [](const ::testing::TestParamInfo<ReadFailure>& p) { return p.param.name; });

// Works under either kind of user: the expected warning depends on the effective user id, and
// comparing the full list shows that an ordinary user gets the closing line alone.
TEST(AdministratorPrivileges, WarnsOnlyWhenRunningAsRoot) {
  test::LogCapture capture;
  checkAdministratorPrivileges();
  QStringList expected;
  if (geteuid() == 0) {
    expected << q(
        "WARN It seems that ZARNlib has administration privileges. The library does not "
        "need those so please do not run as administrator if not absolutely necessary.");
  }
  expected << q("DEBUG Root access check finished");
  EXPECT_EQ(capture.lines(), expected);
}

}  // namespace
}  // namespace zarn
