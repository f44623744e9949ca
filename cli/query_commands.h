// The read-only questions to the signing server.
#pragma once

#include <QStringList>

namespace zarn::cli {

int runIdentity(const QStringList& args);
int runPermissions(const QStringList& args);
int runRequests(const QStringList& args);

}  // namespace zarn::cli
