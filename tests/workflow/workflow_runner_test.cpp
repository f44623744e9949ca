// The runner's preparation before any server is involved.
#include "workflow/workflow_runner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/io_argument_set.h"
#include "log_capture.h"
#include "workflow/workflow_engine.h"

namespace zarn {
namespace {

// Gives each test a configuration file in a temporary directory of its own, which is removed with
// the fixture. A test must still add the path to its arguments for the runner to find it.
class WorkflowRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    configPath_ = dir_.filePath(QStringLiteral("client.ini"));
    QFile file(configPath_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the local QFile goes out of scope, so the content is
    // complete before the test body runs.
    file.write(
        "SIGNING_SERVER_URL=https://127.0.0.1:1/api/\n"
        "AUTH_SERVER_URL=https://127.0.0.1:1/\n"
        "AUTH_API_VER=v1\n"
        "SERVER_CERT=/nonexistent/ca.pem\n");
  }

  QTemporaryDir dir_;
  QString configPath_;
};

// A scheme is added, so the empty description alone makes the engine invalid. The order of the log
// lines shows that the runner looks at the engine only after it has read the configuration and
// checked the inputs.
TEST_F(WorkflowRunnerTest, EmptyDescriptionFailsAfterConfigurationAndValidation) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  ASSERT_TRUE(arguments.addInput(ArgNameId::ConfigFile, configPath_, ArgTypeId::File));
  // With parentheses instead of braces this would declare a function taking a function, not an
  // engine.
  WorkflowEngine engine{QString()};
  engine.addScheme(WorkflowScheme::Identity);
  WorkflowRunner runner(arguments, engine);

  EXPECT_EQ(runner.run(), InternalError);
  const QStringList lines = capture.lines();
  const auto finished = lines.indexOf(QStringLiteral("DEBUG Finished reading ini file."));
  const auto inputsOk = lines.indexOf(QStringLiteral("DEBUG Inputs OK"));
  const auto invalid = lines.indexOf(QStringLiteral("ERROR Invalid workflow"));
  // indexOf gives -1 for a missing line, and -1 would pass the "less than" checks below, so
  // presence is asserted first.
  ASSERT_GE(finished, 0);
  ASSERT_GE(inputsOk, 0);
  ASSERT_GE(invalid, 0);
  EXPECT_LT(finished, inputsOk);
  EXPECT_LT(inputsOk, invalid);
  // The configuration read by the runner stays in the arguments even though the run failed.
  EXPECT_NE(arguments.configuration(), nullptr);
}

// The reverse of the case above: the description is there, but no scheme was added.
TEST_F(WorkflowRunnerTest, EngineWithoutSchemesIsInvalid) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  ASSERT_TRUE(arguments.addInput(ArgNameId::ConfigFile, configPath_, ArgTypeId::File));
  WorkflowEngine engine(QStringLiteral("ZARN::get_identity()"));
  WorkflowRunner runner(arguments, engine);

  EXPECT_EQ(runner.run(), InternalError);
  EXPECT_TRUE(capture.contains(QStringLiteral("No workflow schemes set")));
}

// The engine has a description and schemes, so the failure comes from the config file argument
// that was never added; hence GeneralError, not the InternalError of an invalid engine.
TEST_F(WorkflowRunnerTest, MissingConfigurationEndsBeforeAnyStep) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  WorkflowEngine engine(QStringLiteral("ZARN::get_identity()"));
  engine.addScheme(WorkflowScheme::Identity);
  engine.addScheme(WorkflowScheme::Server);
  WorkflowRunner runner(arguments, engine);

  EXPECT_EQ(runner.run(), GeneralError);
  EXPECT_TRUE(
      capture.contains(QStringLiteral("Couldn't get config file argument from the memory.")));
  // Matches a fragment, so the line is ruled out at any level and with any text around it.
  EXPECT_FALSE(capture.anyContains(QStringLiteral("Initializing communicator module")));
}

// The steps ask the engine whether a scheme was selected, nothing else: a
// scheme added (once or twice) is selected, every other one is not.
TEST(WorkflowEngine, SelectsExactlyTheSchemesAdded) {
  // Must exist before the engine, or a line logged during construction would be missed.
  test::LogCapture capture;
  WorkflowEngine engine(QStringLiteral("x"));
  EXPECT_FALSE(engine.isValid()) << "no scheme yet";
  engine.addScheme(WorkflowScheme::Kvb);
  engine.addScheme(WorkflowScheme::Server);
  engine.addScheme(WorkflowScheme::Kvb);
  // Walks the enum by number, so it relies on Sign being the first value and PersistPassword the
  // last, without gaps; a scheme placed outside that range would go unchecked.
  for (int value = static_cast<int>(WorkflowScheme::Sign);
       value <= static_cast<int>(WorkflowScheme::PersistPassword); ++value) {
    const auto scheme = static_cast<WorkflowScheme>(value);
    EXPECT_EQ(engine.hasScheme(scheme),
              scheme == WorkflowScheme::Kvb || scheme == WorkflowScheme::Server)
        << value;
  }
  EXPECT_TRUE(engine.isValid());
  EXPECT_TRUE(capture.contains(QStringLiteral("Creating work flow engine")));

  // The counterpart of the check before the first addScheme: a scheme without a description is not
  // enough either.
  WorkflowEngine undescribed{QString()};
  undescribed.addScheme(WorkflowScheme::Identity);
  EXPECT_FALSE(undescribed.isValid());
}

}  // namespace
}  // namespace zarn
