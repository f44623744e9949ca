#include "host_home.h"

#include <gtest/gtest.h>

namespace zarn::test {

namespace {

constexpr char kHome[] = "HOME";
constexpr char kStore[] = "ZARN_CREDENTIAL_STORE";
constexpr char kLogDir[] = "ZARN_LOG_DIR";

void restore(const char* name, bool had, const QByteArray& value) {
  if (had) {
    qputenv(name, value);
  } else {
    qunsetenv(name);
  }
}

}  // namespace

HostHome::HostHome()
    : previousHome_(qgetenv(kHome)),
      previousStore_(qgetenv(kStore)),
      previousLogDir_(qgetenv(kLogDir)),
      hadHome_(qEnvironmentVariableIsSet(kHome)),
      hadStore_(qEnvironmentVariableIsSet(kStore)),
      hadLogDir_(qEnvironmentVariableIsSet(kLogDir)) {
  EXPECT_TRUE(dir_.isValid()) << "no temporary home directory";
  qputenv(kHome, dir_.path().toLocal8Bit());
  qputenv(kStore, "file");
  qputenv(kLogDir, logDir().toLocal8Bit());
}

HostHome::~HostHome() {
  restore(kHome, hadHome_, previousHome_);
  restore(kStore, hadStore_, previousStore_);
  restore(kLogDir, hadLogDir_, previousLogDir_);
}

QString HostHome::logDir() const { return dir_.path() + QStringLiteral("/logs"); }

QString HostHome::containerPath() const { return dir_.path() + QStringLiteral("/.zarn/.creds"); }

}  // namespace zarn::test
