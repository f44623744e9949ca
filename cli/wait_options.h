// --wait, --wait-timeout and --poll-interval, as `request` and `sign` take
// them.
#pragma once

#include <QCommandLineOption>
#include <optional>

#include "command_context.h"
#include "request_poller.h"

namespace zarn::cli {

class WaitOptions {
 public:
  // Adds the options to the context's parser; waitHelp describes --wait.
  WaitOptions(CommandContext& context, const char* waitHelp);

  bool waiting() const;
  // The settings from the parsed options, or nullopt after a usage error
  // (reported). --wait-timeout and --poll-interval without --wait are
  // accepted and change nothing, so that scripts can pass them always.
  std::optional<WaitSettings> settings() const;

 private:
  CommandContext& context_;
  QCommandLineOption waitOption_;
  QCommandLineOption waitTimeoutOption_;
  QCommandLineOption intervalOption_;
};

}  // namespace zarn::cli
