#pragma once

#include <QStringList>

namespace zarn::cli {

// zarn request ID [--wait [--timeout S]]
int runRequest(const QStringList& args);

}  // namespace zarn::cli
