// How a user finds things: the configuration, help, completion, the manual
// page, the stand-in server's own help, and what a terminal shows.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <ostream>

#include "cli_test.h"

namespace zarn::test {
namespace {

// ASSERT_* returns from the function it stands in, so this helper has to be void, and a failure
// here is recorded without ending the setup function that called it. The directory is created with
// all its parents.
void copyConfigTo(CliTest& test, const QString& directory) {
  ASSERT_TRUE(QDir().mkpath(directory));
  const QString target = directory + QStringLiteral("/client.ini");
  // QFile::copy refuses to overwrite, so a client.ini left in place would make the copy fail.
  // Finding nothing to remove is the normal case, which is why the result is ignored.
  QFile::remove(target);
  ASSERT_TRUE(QFile::copy(test.server_.configPath(), target));
}

// The copy lands in {work}/xdg/zarn, so a row using this setup has to pass
// XDG_CONFIG_HOME={work}/xdg, without the zarn part, for the command to find it.
void loggedInWithConfigUnderXdg(CliTest& test) {
  loggedInAsBuilder(test);
  copyConfigTo(test, test.zarn_.workDir() + QStringLiteral("/xdg/zarn"));
}

// This also serves the row with the relative XDG_CONFIG_HOME=xdg. The copy exists only under the
// home directory, so success there shows that the relative value was passed over.
void loggedInWithConfigUnderHome(CliTest& test) {
  loggedInAsBuilder(test);
  copyConfigTo(test, test.zarn_.home() + QStringLiteral("/.config/zarn"));
}

class DiscoveryCaseTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(DiscoveryCaseTest, ExitStatusMessagesAndWire) { runCase(GetParam()); }

// Runs without ZARN_CONFIG, so that only what the row gives is found.
const QStringList kNoConfigVariable{"ZARN_CONFIG="};

// The fields are positional: a row may leave out trailing ones, but one that sets a late field
// must keep the empty braces before it. Rows about precedence make the losing source useless or
// different. In ConfigAfterTheCommandWins the first --config names missing.ini, so exit status 0
// is possible only if the second one was used. LogFileUnderZarnLogDir likewise sets XDG_STATE_HOME
// too, and expects {work}/logs rather than a path under {work}/state.
INSTANTIATE_TEST_SUITE_P(
    Discovery, DiscoveryCaseTest,
    ::testing::Values(
        // The configuration: --config after the command, then before it, then
        // $ZARN_CONFIG, then $XDG_CONFIG_HOME/zarn, then ~/.config/zarn.
        CliCase{"ConfigBeforeTheCommand",
                loggedInAsBuilder,
                {"--config", "{config}", "identity"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                kNoConfigVariable},
        CliCase{"ConfigAfterTheCommandWins",
                loggedInAsBuilder,
                {"--config", "{work}/missing.ini", "identity", "--config", "{config}"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                kNoConfigVariable},
        CliCase{"ConfigOptionOverTheVariable",
                loggedInAsBuilder,
                {"identity", "--config", "{config}"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                {"ZARN_CONFIG={work}/missing.ini"}},
        CliCase{"ConfigUnderXdgConfigHome",
                loggedInWithConfigUnderXdg,
                {"identity"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                {"ZARN_CONFIG=", "XDG_CONFIG_HOME={work}/xdg"}},
        CliCase{"ConfigUnderDotConfig",
                loggedInWithConfigUnderHome,
                {"identity"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                kNoConfigVariable},
        CliCase{"RelativeXdgConfigHomeIsIgnored",
                loggedInWithConfigUnderHome,
                {"identity"},
                0,
                {},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                {"ZARN_CONFIG=", "XDG_CONFIG_HOME=xdg"}},
        CliCase{"NoConfigNamesTheDefaultPlace",
                loggedInAsBuilder,
                {"identity"},
                1,
                {"no configuration file: give --config FILE or set ZARN_CONFIG, or write "
                 "{home}/.config/zarn/client.ini"},
                Wire::NoRequest,
                {},
                {},
                kNoConfigVariable},
        CliCase{"ConfigNeedsAValue",
                nullptr,
                {"--config"},
                1,
                {"--config needs a value"},
                Wire::NoRequest},
        CliCase{"UnknownOptionBeforeTheCommand",
                nullptr,
                {"--frobnicate", "identity"},
                1,
                {"unknown option '--frobnicate' before the command"},
                Wire::NoRequest},
        // Help names what may be given and what comes out.
        CliCase{"SignHelpListsTheMechanisms",
                nullptr,
                {"sign", "--help"},
                0,
                {},
                Wire::NoRequest,
                {"RSA_PKCS (PKCS#1 v1.5", "RSA_PKCS_PSS", "RSAPublicKey", "--account", "--quiet"}},
        CliCase{"PublicKeyHelpNamesTheStructures",
                nullptr,
                {"public-key", "--help"},
                0,
                {},
                Wire::NoRequest,
                {"SubjectPublicKeyInfo", "RSAPublicKey"}},
        CliCase{"MainHelpNamesTheGlobalOptions",
                nullptr,
                {"--help"},
                0,
                {},
                Wire::NoRequest,
                {"--config FILE", "--account NAME", "--quiet", "completion",
                 "~/.config/zarn/client.ini"}},
        CliCase{"AccountActionsTakeConfigAndQuiet",
                nullptr,
                {"account", "add", "--help"},
                0,
                {},
                Wire::NoRequest,
                {"--config", "--quiet", "becomes the"}},
        CliCase{"BashCompletion",
                nullptr,
                {"completion", "bash"},
                0,
                {},
                Wire::NoRequest,
                {"complete -F _zarn zarn"}},
        CliCase{"ZshCompletion",
                nullptr,
                {"completion", "zsh"},
                0,
                {},
                Wire::NoRequest,
                {"#compdef zarn"}},
        CliCase{"OtherShell",
                nullptr,
                {"completion", "fish"},
                1,
                {"the shell is bash or zsh, not 'fish'"},
                Wire::NoRequest},
        // The library's log: named after a failure, mirrored by --verbose.
        CliCase{"LogFileUnderTheStateFolder",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:desk-viewonly}"},
                1,
                {"more in the log: {home}/.local/state/zarn/logs/", "_zarnlib.log"}},
        CliCase{"LogFileUnderXdgStateHome",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:desk-viewonly}"},
                1,
                {"more in the log: {work}/state/zarn/logs/"},
                Wire::Any,
                {},
                {},
                {"XDG_STATE_HOME={work}/state"}},
        CliCase{"LogFileUnderZarnLogDir",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:desk-viewonly}"},
                1,
                {"more in the log: {work}/logs/"},
                Wire::Any,
                {},
                {},
                {"ZARN_LOG_DIR={work}/logs", "XDG_STATE_HOME={work}/state"}},
        CliCase{"NoLogFileNoLogLine",
                loggedInAsBuilder,
                {"sign", "{file}", "--guid", "{guid:desk-viewonly}"},
                1,
                {"sign failed: "},
                Wire::Any,
                {},
                {},
                {"ZARN_LOG_DIR={file}/logs"},
                {"more in the log"}},
        CliCase{"VerboseShowsTheLibrarysLines",
                loggedInAsBuilder,
                {"identity", "--verbose"},
                0,
                {"zarnlib: INFO Started method: \"zarn_get_identity()\"",
                 "zarnlib: INFO Library execution finished successfully"},
                Wire::Any,
                {"\"name\": \"builder\""},
                {},
                {},
                {"zarnlib: DEBUG"}},
        CliCase{"VerboseBeforeTheCommand",
                loggedInAsBuilder,
                {"-v", "identity"},
                0,
                {"zarnlib: INFO Started method: \"zarn_get_identity()\""}},
        CliCase{"VerboseFollowsTheLogLevel",
                loggedInAsBuilder,
                {"identity", "-v"},
                0,
                {"zarnlib: DEBUG "},
                Wire::Any,
                {},
                {},
                {"ZARN_LOG_LEVEL=DEBUG"}},
        CliCase{"VerboseKeepsTheChosenLevel",
                loggedInAsBuilder,
                {"identity", "-v"},
                0,
                {},
                Wire::Any,
                {},
                {},
                {"ZARN_LOG_STDERR=FATAL"},
                {"zarnlib:"}},
        CliCase{"QuietByDefault",
                loggedInAsBuilder,
                {"identity"},
                0,
                {},
                Wire::Any,
                {},
                {},
                {},
                {"zarnlib:"}},
        CliCase{"VerboseAccountAction",
                nullptr,
                {"account", "add", "builder", "--verbose"},
                0,
                {"zarnlib: INFO Started method: \"zarn_add_account()\"", "account builder added"},
                Wire::NoRequest},
        CliCase{"VerboseAndQuiet",
                loggedInAsBuilder,
                {"identity", "--verbose", "--quiet"},
                1,
                {"--verbose and --quiet contradict each other"},
                Wire::NoRequest}),
    caseName);

// The file a failure names is the one that holds its cause.
TEST_F(CliTest, TheNamedLogFileHoldsTheCause) {
  loginAs(QStringLiteral("builder"));
  writeFile(QStringLiteral("app.bin"), QByteArray("x"));

  // The test needs a sign call that fails, as only a failure prints the cause and the log's path
  // that are matched below.
  const ZarnResult result =
      zarn_.run({"sign", QDir(zarn_.workDir()).filePath(QStringLiteral("app.bin")), "--guid",
                 data_.operation(QStringLiteral("desk-viewonly")).guid});

  ASSERT_EQ(result.exitCode, 1) << result.err.constData();
  // The newline must follow the path directly, so the pattern matches only a path without white
  // space, and the capture is then the whole path rather than its beginning.
  const QRegularExpressionMatch named =
      QRegularExpression(QStringLiteral("zarn: more in the log: (\\S+)\n"))
          .match(QString::fromUtf8(result.err));
  ASSERT_TRUE(named.hasMatch()) << result.err.constData();
  // The capture ends at the first semicolon or line end. From "zarn: cause: not allowed; try
  // another" it would take "not allowed", and only that part is looked for in the log.
  const QRegularExpressionMatch cause =
      QRegularExpression(QStringLiteral("zarn: cause: ([^;\\n]+)"))
          .match(QString::fromUtf8(result.err));
  ASSERT_TRUE(cause.hasMatch()) << result.err.constData();
  // The path comes from the message itself, not from a known location, so a message naming the
  // wrong file fails the checks below.
  const QByteArray log = readFile(named.captured(1));
  EXPECT_TRUE(log.contains(cause.captured(1).toUtf8()))
      << cause.captured(1).toStdString() << " not in " << named.captured(1).toStdString();
  // The log must also show the call that failed, not just a matching phrase.
  EXPECT_TRUE(log.contains("Started method: \"zarn_sign_binary()\""));
}

// The options a subcommand's --help lists, each at the start of a line of
// its own; an option named inside a description is not one.
QSet<QString> helpOptions(const ZarnProcess& zarn, const QStringList& command) {
  // The result is empty when no line of the help matches. A caller that loops over it then checks
  // nothing, which is why the bash test asserts that the set is not empty.
  const ZarnResult help = zarn.run(command + QStringList{"--help"});
  QSet<QString> options;
  // MultilineOption lets ^ match at the start of each line instead of only at the start of the
  // text. Exactly two spaces and an optional short form may come before the long name: "  -o,
  // --output FILE" gives "--output", while a line indented by four spaces gives nothing because
  // its third character is a space.
  QRegularExpressionMatchIterator it =
      QRegularExpression(QStringLiteral("^  (?:-[a-z], )?(--[a-z][a-z-]*)"),
                         QRegularExpression::MultilineOption)
          .globalMatch(QString::fromUtf8(help.out));
  while (it.hasNext()) {
    options.insert(it.next().captured(1));
  }
  return options;
}

// The bash completion test and the manual page test both walk this list, so a new subcommand is
// covered by them only once it is added here. Each entry is a list of words because nested
// commands such as account login are passed as separate arguments.
const QList<QStringList> kCommands{{"sign"},        {"request"},          {"identity"},
                                   {"permissions"}, {"requests"},         {"public-key"},
                                   {"completion"},  {"account", "login"}, {"account", "list"}};

// What bash offers for the words typed so far, the last one being completed.
QStringList bashCompletions(const ZarnProcess& zarn, const QStringList& words) {
  // With bash -c, the first argument after the script becomes $0, here the zarn executable, and
  // the rest become "$@". COMP_WORDS starts with zarn at index 0, so $# is the index of the last
  // word: for sign, --mechanism and an empty word there are four elements and COMP_CWORD is 3. The
  // script calls _zarn directly, as bash would on Tab, and prints one candidate per line.
  const QStringList script{"-c",
                           "source <(\"$0\" completion bash) || exit 9\n"
                           "COMP_WORDS=(zarn \"$@\"); COMP_CWORD=$#\n"
                           "_zarn; printf '%s\\n' \"${COMPREPLY[@]}\"",
                           ZarnProcess::executable()};
  // The words travel as arguments and are not pasted into the script, so an empty last word
  // survives and nothing needs quoting.
  const ZarnResult result = zarn.runProgram(QStringLiteral("bash"), script + words);
  // ASSERT_* cannot be used in a function that returns a value, so a failure is recorded and the
  // output is still returned.
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  // With no candidates printf still writes one empty line, and SkipEmptyParts turns that into an
  // empty list.
  return QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The check runs one way: what --help lists must be offered, while additional candidates are not a
// failure.
TEST(Completion, BashOffersEveryOptionEachCommandTakes) {
  const ZarnProcess zarn;
  for (const QStringList& command : kCommands) {
    // The lambda keeps the list in a named variable, because begin() and end() must come from the
    // same object. Two separate calls to bashCompletions would give iterators into different
    // lists.
    const QSet<QString> offered = [&] {
      const QStringList list = bashCompletions(zarn, command + QStringList{"--"});
      return QSet<QString>(list.begin(), list.end());
    }();
    const QSet<QString> options = helpOptions(zarn, command);
    // Without this an unreadable help text would leave the loop below with nothing to check, and
    // the command would pass.
    ASSERT_FALSE(options.isEmpty()) << command.join(' ').toStdString();
    for (const QString& option : options) {
      EXPECT_TRUE(offered.contains(option))
          << command.join(' ').toStdString() << ": " << option.toStdString();
    }
  }
}

// zsh reads the script, and sourcing it registers the completion.
TEST(Completion, ZshLoadsAndRegistersTheScript) {
  const ZarnProcess zarn;
  // -f keeps the user's startup files out. For compinit, -u accepts the completion directories
  // without asking about their ownership, and -D writes no dump file. _comps maps a command to its
  // completion function, so printing its zarn entry shows the registration itself.
  const ZarnResult result = zarn.runProgram(
      QStringLiteral("zsh"), {"-f", "-c",
                              "autoload -Uz compinit && compinit -u -D && "
                              "source <(\"$0\" completion zsh) && print -r -- $_comps[zarn]",
                              ZarnProcess::executable()});
  EXPECT_EQ(result.exitCode, 0) << result.err.constData();
  // Warnings can appear while the exit status stays 0, so stderr is checked separately.
  EXPECT_TRUE(result.err.isEmpty()) << result.err.constData();
  EXPECT_EQ(result.out, QByteArray("_zarn\n"));
}

// The words follow zarn on the command line, and the last one is the word being completed. An
// empty last word means that nothing of it has been typed yet.
struct BashCase {
  QStringList words;
  // These must be among the candidates; others may appear beside them.
  QStringList offered;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BashCase. It makes a failing row show its words.
void PrintTo(const BashCase& c, std::ostream* os) { *os << c.words.join(' ').toStdString(); }

class BashCompletion : public ::testing::TestWithParam<BashCase> {};

TEST_P(BashCompletion, OffersTheValues) {
  const ZarnProcess zarn;
  const QStringList offered = bashCompletions(zarn, GetParam().words);
  for (const QString& word : GetParam().offered) {
    EXPECT_TRUE(offered.contains(word))
        << word.toStdString() << " in " << offered.join(' ').toStdString();
  }
}

// No name generator is given, so rows are numbered by position, and inserting one renames those
// after it. The row with --config x.ini checks that an option and its value before the command are
// stepped over: "pub" must still complete to public-key.
INSTANTIATE_TEST_SUITE_P(
    Values, BashCompletion,
    ::testing::Values(BashCase{{"si"}, {"sign"}},
                      BashCase{{"--config", "x.ini", "pub"}, {"public-key"}},
                      BashCase{{"sign", "--mechanism", ""}, {"RSA_PKCS", "RSA_PKCS_PSS"}},
                      BashCase{{"sign", "--hash", "SHA"}, {"SHA256", "SHA384", "SHA512"}},
                      BashCase{{"public-key", "--format", ""}, {"pem", "der"}},
                      BashCase{{"account", ""}, {"add", "login", "persist-password"}},
                      BashCase{{"completion", ""}, {"bash", "zsh"}}));

// Every subcommand and each of their options is described in zarn(1), and
// groff reads the page without a warning.
TEST(ManualPage, DescribesEveryCommandAndOptionWithoutWarnings) {
  // QStringLiteral accepts only a string literal, so the build has to define ZARN_MAN_PAGE with
  // its quotes.
  const QString page = QStringLiteral(ZARN_MAN_PAGE);
  const ZarnProcess zarn;
  // -ww turns on all warnings and -z suppresses the formatted page, leaving only diagnostics.
  const ZarnResult lint =
      zarn.runProgram(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z", page});
  EXPECT_EQ(lint.exitCode, 0) << lint.err.constData();
  // groff can warn and still exit with 0, so an empty stderr is what proves the absence of
  // warnings.
  EXPECT_TRUE(lint.err.isEmpty()) << lint.err.constData();
  // The page is rendered again as ASCII because UTF-8 output may turn a dash into a Unicode
  // hyphen, and then a search for "--quiet" would miss it.
  const ZarnResult text = zarn.runProgram(QStringLiteral("groff"), {"-man", "-Tascii", page});
  ASSERT_EQ(text.exitCode, 0);
  // Without the overstriking of bold and underlined text.
  const QString rendered =
      QString::fromUtf8(text.out).remove(QRegularExpression(QStringLiteral(".\\x08")));
  // The search covers the whole rendered page. A command of two words, such as account login, has
  // to appear on one line with a single space between them.
  for (const QStringList& command : kCommands) {
    EXPECT_TRUE(rendered.contains(command.join(' '))) << command.join(' ').toStdString();
    for (const QString& option : helpOptions(zarn, command)) {
      EXPECT_TRUE(rendered.contains(option))
          << command.join(' ').toStdString() << ": " << option.toStdString();
    }
  }
}

// None of the three runs passes --dir, so the server must deal with these arguments before it asks
// for a directory. Help and version belong on stdout, the complaint about an unknown argument on
// stderr.
TEST(Devserver, HelpAndVersionAnswerWithoutADirectory) {
  const ZarnProcess zarn;
  const ZarnResult help = zarn.runProgram(ZarnProcess::devserverExecutable(), {"--help"});
  EXPECT_EQ(help.exitCode, 0) << help.err.constData();
  EXPECT_TRUE(help.out.contains("usage: zarn-devserver --dir DIR")) << help.out.constData();
  EXPECT_TRUE(help.out.contains("--control-port N")) << help.out.constData();
  const ZarnResult version = zarn.runProgram(ZarnProcess::devserverExecutable(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // Only the leading 0 of the version is fixed, so minor releases pass and a move to 1 needs a
  // change here.
  EXPECT_TRUE(version.out.startsWith("zarn-devserver 0.")) << version.out.constData();
  const ZarnResult wrong = zarn.runProgram(ZarnProcess::devserverExecutable(), {"--frobnicate"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(wrong.err.contains("unknown argument --frobnicate"));
}

class TerminalTest : public CliTest {
 protected:
  // The fault carries "always" because one test signs twice, and both calls have to be slow. It
  // applies to POST alone, so other requests are answered at their usual speed.
  void SetUp() override {
    loginAs(QStringLiteral("builder"));
    writeFile(QStringLiteral("app.bin"), QByteArray("release build\n"));
    // Every sign request takes a while to be answered.
    server_.addFault(QJsonObject{{"listener", "signing"},
                                 {"method", "POST"},
                                 {"kind", "delay"},
                                 {"ms", 1300},
                                 {"always", true}});
  }
  // The list is returned by value, so a test can append an option to its own copy. The result goes
  // to /dev/null, as these tests look only at stderr and the exit status.
  QStringList slowSign() const {
    return {"sign",   QDir(zarn_.workDir()).filePath(QStringLiteral("app.bin")),
            "--guid", data_.operation(QStringLiteral("fw-release-sha256")).guid,
            "-o",     "/dev/null"};
  }
};

TEST_F(TerminalTest, ASlowCallShowsItsDurationOnATerminal) {
  const ZarnResult shown = zarn_.runOnTerminal(slowSign());
  EXPECT_EQ(shown.exitCode, 0) << shown.err.constData();
  // The number varies with the machine, so just its form is checked: "1.3 s" matches, "1 s" and
  // "1.34 s" do not.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("zarn: sign took [0-9]+\\.[0-9] s"))
                  .match(QString::fromUtf8(shown.err))
                  .hasMatch())
      << shown.err.constData();
}

// Each half removes one condition: the first run lacks the terminal but not the permission to
// speak, the second has the terminal but is told to be quiet. The exit status is checked too,
// since a failed call would also print no duration.
TEST_F(TerminalTest, NoDurationInAPipelineOrUnderQuiet) {
  const ZarnResult piped = zarn_.run(slowSign());
  EXPECT_EQ(piped.exitCode, 0) << piped.err.constData();
  EXPECT_FALSE(piped.err.contains("took")) << piped.err.constData();
  const ZarnResult quiet = zarn_.runOnTerminal(slowSign() << "--quiet");
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err.constData();
  EXPECT_FALSE(quiet.err.contains("took")) << quiet.err.constData();
}

// A server's text in a summary is shown, not obeyed: no escape reaches the
// terminal.
TEST_F(CliTest, ServerTextWithTerminalControlsIsShownEscaped) {
  loginAs(QStringLiteral("builder"));
  // The fault replaces the identity answer with one that succeeds but carries control characters:
  // ESC sequences, BEL, U+009B (the one-character form of ESC [) and U+202E, which reverses text
  // direction. U+009B is given as its UTF-8 bytes C2 9B, and the literal is split after it because
  // a hex escape takes every hex digit that follows: "\x9b1m" would be read as \x9b1.
  server_.addFault(
      QJsonObject{{"listener", "signing"},
                  {"method", "GET"},
                  {"path", server_.signingPath(QStringLiteral("P2"))},
                  {"kind", "status"},
                  {"status", 200},
                  {"body", QJsonObject{{"name", QStringLiteral("evil\x1b]0;owned\x07")},
                                       {"display_name", QString::fromUtf8("\x1b[2J\xc2\x9b"
                                                                          "1m\u202e")}}}});

  const ZarnResult result = zarn_.run({"identity", "--summary"});

  ASSERT_EQ(result.exitCode, 0) << result.err.constData();
  EXPECT_TRUE(result.out.contains("name: evil\\x1B]0;owned\\x07")) << result.out.constData();
  EXPECT_TRUE(result.out.contains("display_name: \\x1B[2J\\x9B1m\\u202E"))
      << result.out.constData();
  // Finding the escaped text does not rule out that the raw characters were written as well, so
  // their absence is checked separately.
  for (const char control : {'\x1b', '\x07'}) {
    EXPECT_FALSE(result.out.contains(control));
  }
  // U+009B is searched for as its full two-byte form, since the byte 9B alone can also be part of
  // another UTF-8 character.
  EXPECT_FALSE(result.out.contains("\xc2\x9b"));
}

}  // namespace
}  // namespace zarn::test
