/*
 * Builds the paths of the temporary home; dir_ is the first member, so it exists before the
 * variables that name it.
 */
#include "host_home.h"

#include <gtest/gtest.h>

namespace zarn::test {

HostHome::HostHome()
    : home_("HOME", dir_.path().toLocal8Bit()), logDir_("ZARN_LOG_DIR", logDir().toLocal8Bit()) {
  EXPECT_TRUE(dir_.isValid()) << "no temporary home directory";
}

QString HostHome::logDir() const { return dir_.path() + QStringLiteral("/logs"); }

QString HostHome::containerPath() const { return dir_.path() + QStringLiteral("/.zarn/.creds"); }

}  // namespace zarn::test
