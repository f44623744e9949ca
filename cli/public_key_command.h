#pragma once

#include <QStringList>

namespace zarn::cli {

// zarn public-key --spid S --key-id N [--format der|pem] [--output FILE]
int runPublicKey(const QStringList& args);

}  // namespace zarn::cli
