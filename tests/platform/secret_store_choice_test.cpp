/*
 * Checks how openSecretStore() picks a backend from ZARN_CREDENTIAL_STORE and the session bus. A
 * known value is followed without a warning, an unknown one is an error that yields no store, and
 * with no value and no bus the file store is taken with a warning. Environment variables are
 * shared by the whole process, so each test sets those it depends on through scoped objects.
 */
#include <gtest/gtest.h>
#include <QTemporaryDir>

#include "log_capture.h"
#include "platform/secret_store.h"
#include "temporary_home.h"

namespace zarn {
namespace {

using test::LogCapture;

using test::ScopedVariable;

// A value of the variable and the name() expected from the store it selects.
struct ChoiceCase {
  const char* name;
  const char* variable;
  const char* backend;
};

// Makes GoogleTest print the case name instead of raw bytes.
void PrintTo(const ChoiceCase& choiceCase, std::ostream* out) { *out << choiceCase.name; }

class SecretStoreChoice : public ::testing::TestWithParam<ChoiceCase> {};

// An explicit choice is final. The secret-service case sets up no bus, yet the store must open
// without a warning or a fallback to the file.
TEST_P(SecretStoreChoice, FollowsTheVariable) {
  test::TemporaryHome home;
  ScopedVariable choice("ZARN_CREDENTIAL_STORE", GetParam().variable);
  LogCapture capture;
  std::shared_ptr<SecretStore> store;
  ASSERT_EQ(openSecretStore(store), Ok);
  // Checked first because the next line dereferences the pointer.
  ASSERT_TRUE(store);
  EXPECT_STREQ(store->name(), GetParam().backend);
  EXPECT_TRUE(capture.lines(log::Level::Warn).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, SecretStoreChoice,
                         ::testing::Values(ChoiceCase{"File", "file", "file"},
                                           ChoiceCase{"SecretService", "secret-service",
                                                      "secret-service"}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& param) {
                           // Becomes part of the test's name, so it may hold only letters, digits
                           // and underscores.
                           return std::string(param.param.name);
                         });

TEST(SecretStoreChoice, UnknownValueFailsWithAClearLine) {
  ScopedVariable choice("ZARN_CREDENTIAL_STORE", "wallet");
  LogCapture capture;
  std::shared_ptr<SecretStore> store;
  EXPECT_EQ(openSecretStore(store), AccountError);
  // A mistyped value must not end in a silent fallback, so no store is handed out.
  EXPECT_FALSE(store);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{QStringLiteral("Unknown credential store \"wallet\" in "
                                       "ZARN_CREDENTIAL_STORE - expected \"secret-service\" "
                                       "or \"file\"")});
}

TEST(SecretStoreChoice, WithoutASessionBusFallsBackToTheFileWithAWarning) {
  test::TemporaryHome home;
  QTemporaryDir runtime;
  ScopedVariable choice("ZARN_CREDENTIAL_STORE", nullptr);
  ScopedVariable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // Unsetting the bus address is not enough, because a bus may also be found through its socket in
  // the runtime folder. An empty folder rules that out.
  ScopedVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData());
  LogCapture capture;
  std::shared_ptr<SecretStore> store;
  ASSERT_EQ(openSecretStore(store), Ok);
  EXPECT_STREQ(store->name(), "file");
  const QStringList warnings = capture.lines(log::Level::Warn);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warnings.front().startsWith(QStringLiteral("No Secret Service answers")));
  // The warning has to name the folder, so that users learn where their secrets are kept.
  EXPECT_TRUE(warnings.front().contains(home.zarnFolder()));
}

}  // namespace
}  // namespace zarn
