// The key URIs, one table of what each form names and one of what is
// refused.
#include <gtest/gtest.h>

#include "key_uri.h"

namespace zarn::provider {
namespace {

// Runs parseKeyUri over two tables. A row of the first holds a URI and the parts that must come
// out of it, compared field by field; an empty optional in a row demands that the parser left that
// part unset. A row of the second must be refused, with an error that holds both the row's
// fragment and the URI as it was given. A new URI form is covered by a new row, with no new test
// code.
struct UriCase {
  const char* uri;
  std::optional<std::string> token;
  std::optional<std::string> label;
  std::optional<Bytes> id;
  ObjectType type;
};

class KeyUris : public ::testing::TestWithParam<UriCase> {};

TEST_P(KeyUris, NameTheKey) {
  const UriCase& c = GetParam();
  KeyUri parsed;
  std::string error;
  ASSERT_TRUE(parseKeyUri(c.uri, parsed, error)) << error;
  EXPECT_EQ(parsed.token, c.token);
  EXPECT_EQ(parsed.label, c.label);
  EXPECT_EQ(parsed.id, c.id);
  EXPECT_EQ(parsed.type, c.type);
}

// Three rows spell these bytes differently: %9b%2E%4c%60 with percent escapes, 9b2e4c60 as bare
// hex, and 9B2E-4C60 in capitals with a dash.
const Bytes kId = {0x9b, 0x2e, 0x4c, 0x60};

INSTANTIATE_TEST_SUITE_P(
    Table, KeyUris,
    ::testing::Values(
        UriCase{"pkcs11:token=ZARN;object=release;type=private",
                "ZARN",
                "release",
                {},
                ObjectType::PrivateKey},
        UriCase{"pkcs11:object=my%20key;type=cert", {}, "my key", {}, ObjectType::Certificate},
        UriCase{"pkcs11:id=%9b%2E%4c%60;type=public", {}, {}, kId, ObjectType::PublicKey},
        UriCase{"PKCS11:object=release", {}, "release", {}, ObjectType::Any},
        // The query chooses a module and a PIN: ignored.
        UriCase{"pkcs11:object=release?pin-value=1234&module-name=x",
                {},
                "release",
                {},
                ObjectType::Any},
        UriCase{"pkcs11:", {}, {}, {}, ObjectType::Any},
        UriCase{"zarn:ZARN/release", "ZARN", "release", {}, ObjectType::Any},
        UriCase{"zarn:release", {}, "release", {}, ObjectType::Any},
        UriCase{"zarn:/id=9b2e4c60", {}, {}, kId, ObjectType::Any},
        UriCase{"zarn:My%20Token/id=9B2E-4C60", "My Token", {}, kId, ObjectType::Any},
        UriCase{"zarn:ZARN/a%2Fb", "ZARN", "a/b", {}, ObjectType::Any}));

struct BadUri {
  const char* uri;
  const char* error;
};

class BadUris : public ::testing::TestWithParam<BadUri> {};

TEST_P(BadUris, AreRefusedSayingWhy) {
  KeyUri parsed;
  std::string error;
  EXPECT_FALSE(parseKeyUri(GetParam().uri, parsed, error));
  // Only a fragment is looked for, so the wording around it can change without touching the table.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().uri), std::string::npos) << error;
}

// For the ids, xyz has no hex digit at all, while abc has three, which is one and a half bytes.
// For the escapes, %4 ends after one digit and %zz has two characters that are not digits.
INSTANTIATE_TEST_SUITE_P(
    Table, BadUris,
    ::testing::Values(BadUri{"pkcs11:serial=1", "serial is not supported"},
                      BadUri{"pkcs11:object=a;object=b", "object is given twice"},
                      BadUri{"pkcs11:type=secret-key", "names no object of a signing key"},
                      BadUri{"pkcs11:object", "has no value"},
                      BadUri{"pkcs11:object=%4", "not followed by two hex digits"},
                      BadUri{"pkcs11:object=%zz", "not followed by two hex digits"},
                      BadUri{"zarn:ZARN/", "names no key"},
                      BadUri{"zarn:ZARN/id=xyz", "neither a GUID nor hex digits"},
                      BadUri{"zarn:ZARN/id=abc", "neither a GUID nor hex digits"},
                      BadUri{"file:/etc/key.pem", "neither pkcs11: nor zarn:"}));

}  // namespace
}  // namespace zarn::provider
