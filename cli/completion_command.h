#pragma once

#include <QStringList>

namespace zarn::cli {

// zarn completion bash|zsh: prints the completion script for the shell, the
// same file that the install puts where the shell looks for it.
int runCompletion(const QStringList& args);

}  // namespace zarn::cli
