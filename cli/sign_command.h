#pragma once

#include <QStringList>

namespace zarn::cli {

// zarn sign FILE|- (--guid G | --spid S --key-id N --content-id C)
int runSign(const QStringList& args);

}  // namespace zarn::cli
