#pragma once

#include <gtest/gtest.h>

#include <QString>

namespace zarn::test {

// A return code as the unsigned word it is, for comparing with 0xFFFF0004
// and the like.
inline unsigned codeBits(int code) { return static_cast<unsigned>(code); }

// Adds the account, makes it the default and authenticates it against the
// server of `configPath`, all through the exported functions, so that later
// calls carry its stored token. Fails with the first call that did not
// return status 0 and code 0.
::testing::AssertionResult logIn(const char* userName, const char* password,
                                 const QString& configPath);

}  // namespace zarn::test
