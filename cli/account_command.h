#pragma once

#include <QStringList>

namespace zarn::cli {

// zarn account add|remove|default|list|login|persist-password|forget-password
int runAccount(const QStringList& args);

}  // namespace zarn::cli
