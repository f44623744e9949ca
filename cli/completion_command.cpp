#include "completion_command.h"

#include <QFile>

#include "command_context.h"
#include "output_file.h"

namespace zarn::cli {

int runCompletion(const QStringList& args) {
  CommandContext context(
      QStringLiteral("completion"),
      QStringLiteral("Prints the completion script for bash or zsh. For the current shell:\n"
                     "  bash: source <(zarn completion bash)\n"
                     "  zsh:  source <(zarn completion zsh)"),
      CommandContext::None);
  context.addPositional(QStringLiteral("shell"), QStringLiteral("bash or zsh."),
                        QStringLiteral("bash|zsh"));
  if (const auto done = context.parse(args, 1)) {
    return *done;
  }
  const QString shell = context.parser().positionalArguments().first();
  QString resource;
  if (shell == QLatin1String("bash")) {
    resource = QStringLiteral(":/completion/zarn.bash");
  } else if (shell == QLatin1String("zsh")) {
    resource = QStringLiteral(":/completion/_zarn");
  } else {
    return context.usageError(QStringLiteral("the shell is bash or zsh, not '%1'").arg(shell));
  }
  QFile script(resource);
  if (!script.open(QIODevice::ReadOnly)) {
    reportError(QStringLiteral("completion: the %1 script is missing from this build").arg(shell));
    return ExitFailure;
  }
  return writeOutput(QString(), script.readAll()) ? ExitSuccess : ExitFailure;
}

}  // namespace zarn::cli
