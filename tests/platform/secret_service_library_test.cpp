/*
 * Checks what happens when libsecret is loaded at run time and is present, absent or the wrong
 * library. LibraryName swaps the file to load and ConfiguredBus supplies a bus address, because
 * without a bus the load is never tried. The same unusable libraries then go through three entry
 * points: the question whether a service answers, the automatic choice of a store, and a Secret
 * Service store used directly. Both helpers must exist before the first call that may load the
 * library.
 */
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "log_capture.h"
#include "platform/secret_service_library.h"
#include "platform/secret_service_store.h"
#include "platform/secret_store.h"
#include "scoped_variable.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;
using test::ScopedVariable;

// Loads another shared object in place of libsecret while it lives.
class LibraryName {
 public:
  // Passing null in the destructor ends the substitution, so later tests load libsecret again.
  explicit LibraryName(const char* soname) { setSecretServiceLibraryNameForTesting(soname); }
  ~LibraryName() { setSecretServiceLibraryNameForTesting(nullptr); }
  LibraryName(const LibraryName&) = delete;
  LibraryName& operator=(const LibraryName&) = delete;
};

// A session bus address, so that the Secret Service would be asked; nothing
// listens there, which matters only once libsecret is loaded.
class ConfiguredBus {
 public:
  // The credential store variable is unset as well, so that a value from the developer's shell
  // cannot decide the choice in place of the bus.
  ConfiguredBus()
      : address_(QByteArray("unix:path=") + QFile::encodeName(runtime_.path()) + "/no-bus"),
        bus_("DBUS_SESSION_BUS_ADDRESS", address_.constData()),
        choice_("ZARN_CREDENTIAL_STORE", nullptr) {}

 private:
  // Declaration order matters: address_ is built from the path of runtime_, and bus_ takes its
  // value from address_.
  QTemporaryDir runtime_;
  QByteArray address_;
  ScopedVariable bus_;
  ScopedVariable choice_;
};

// Needs libsecret on the machine that runs the tests.
TEST(SecretServiceLibrary, InstalledLibsecretLoadsWithEveryFunction) {
  LogCapture capture;
  const SecretServiceLibrary* library = secretServiceLibrary();
  ASSERT_NE(library, nullptr);
  EXPECT_NE(library->storeBinarySync, nullptr);
  EXPECT_NE(library->connectionCallSync, nullptr);
  // A second call returns the same object, so callers can compare or keep the pointer.
  EXPECT_EQ(secretServiceLibrary(), library);
  EXPECT_TRUE(capture.lines(log::Level::Warn).isEmpty());
}

// One library that cannot serve, with the text its warning must contain.
struct MissingCase {
  const char* name;
  const char* soname;
  const char* reason;  // part of the warning
};

// Prints the case name where GoogleTest would otherwise dump the struct's bytes.
void PrintTo(const MissingCase& missingCase, std::ostream* out) { *out << missingCase.name; }

class UnusableLibrary : public ::testing::TestWithParam<MissingCase> {};

TEST_P(UnusableLibrary, IsNoSecretServiceWithAWarning) {
  test::TemporaryHome home;
  ConfiguredBus bus;
  LibraryName name(GetParam().soname);
  LogCapture capture;
  // An unusable library counts as no service at all: the answer is false with a single warning,
  // not an error.
  EXPECT_FALSE(SecretServiceStore::answers());
  const QStringList warnings = capture.lines(log::Level::Warn);
  // Must be an ASSERT, since front() on an empty list is undefined.
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.front().startsWith(QStringLiteral("The Secret Service library \"") +
                                          QLatin1String(GetParam().soname) +
                                          QStringLiteral("\" could not be loaded:")))
      << warnings.front().toStdString();
  // The reason tells the cases apart: the loader's own message when no file is found, or the name
  // of the first function that is lacking.
  EXPECT_TRUE(warnings.front().contains(QLatin1String(GetParam().reason)))
      << warnings.front().toStdString();
  EXPECT_TRUE(warnings.front().endsWith(QStringLiteral("- no Secret Service is used")));
}

TEST_P(UnusableLibrary, ChoiceFallsBackToTheFileStore) {
  test::TemporaryHome home;
  ConfiguredBus bus;
  LibraryName name(GetParam().soname);
  LogCapture capture;
  std::shared_ptr<SecretStore> store;
  ASSERT_EQ(openSecretStore(store), Ok);
  EXPECT_STREQ(store->name(), "file");
  const QStringList warnings = capture.lines(log::Level::Warn);
  // The first warning is about the library and the second about the fallback, so back() is the one
  // that names the missing service.
  ASSERT_EQ(warnings.size(), 2);
  EXPECT_TRUE(warnings.back().startsWith(QStringLiteral("No Secret Service answers")));
}

TEST_P(UnusableLibrary, ExplicitSecretServiceReportsTheMissingLibrary) {
  ConfiguredBus bus;
  LibraryName name(GetParam().soname);
  // Built directly, past openSecretStore(), so there is no fallback and each operation has to
  // report the missing library itself.
  SecretServiceStore store;
  QByteArray secret;
  EXPECT_EQ(store.write(QStringLiteral("Dorvo_ZARN_a"), QStringLiteral("a"), QStringLiteral("c"),
                        QByteArrayLiteral("s")),
            kSecretServiceLibraryMissing);
  EXPECT_EQ(store.read(QStringLiteral("Dorvo_ZARN_a"), secret), kSecretServiceLibraryMissing);
  // A failed read leaves the empty buffer empty.
  EXPECT_TRUE(secret.isEmpty());
  EXPECT_EQ(store.remove(QStringLiteral("Dorvo_ZARN_a")), kSecretServiceLibraryMissing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableLibrary,
    ::testing::Values(MissingCase{"NotInstalled", "libzarn-test-absent.so.0", "No such file"},
                      // A shared object that loads but is something else entirely.
                      MissingCase{"WithoutTheFunctions", "libz.so.1",
                                  "it has no function secret_schema_new"}),
    [](const ::testing::TestParamInfo<MissingCase>& param) {
      return std::string(param.param.name);
    });

TEST(SecretServiceLibrary, WithoutABusIsNotEvenLoaded) {
  QTemporaryDir runtime;
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // An empty runtime folder rules out the usual socket there, which could stand in for the unset
  // address.
  ScopedVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
  // This name cannot load, so any attempt would leave a warning. The empty list below therefore
  // proves that none was made.
  LibraryName name("libzarn-test-absent.so.0");
  LogCapture capture;
  EXPECT_FALSE(SecretServiceStore::answers());
  EXPECT_TRUE(capture.lines(log::Level::Warn).isEmpty());
}

}  // namespace
}  // namespace zarn
