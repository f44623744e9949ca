#pragma once

#include <QJsonObject>

namespace zarn::devserver {

// The data a new DIR starts with. The test fixture's header repeats the
// names, passwords and identifiers for tests; a test checks that both agree.
QJsonObject defaultData();

}  // namespace zarn::devserver
