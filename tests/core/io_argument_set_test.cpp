/*
 * Exercises IoArgumentSet, the store that holds a call's inputs, outputs, signable data and hash
 * algorithm. Inputs are added once and read back by name id; outputs have to be registered before
 * a value can be set; the data to sign is kept as the caller's pointer and a 64-bit length. Most
 * tests build a fresh set, call it and check both the result and the captured log, including that
 * a password does not show up there. Where setup calls would log as well, the capture starts after
 * them.
 */
#include "core/io_argument_set.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/public_key.h"
#include "log_capture.h"

namespace zarn {
namespace {

struct AddInputCase {
  const char* name;
  QVariant value;
  ArgTypeId type;
  // Expected both as the result of addInput and as whether findInput then finds the entry.
  bool added;
  const char* line;  // the DEBUG line, or null when none is written
};

// Test names and failure messages show the case name, not raw bytes.
void PrintTo(const AddInputCase& c, std::ostream* os) { *os << c.name; }

class AddInputTest : public ::testing::TestWithParam<AddInputCase> {};

// Uses one name id for all cases, which is why each expected line says 19. A refused value must
// leave neither an entry nor a log line.
TEST_P(AddInputTest, RegistersValidValuesAndLogsThem) {
  const AddInputCase& c = GetParam();
  test::LogCapture capture;
  IoArgumentSet arguments;
  EXPECT_EQ(arguments.addInput(ArgNameId::FileName, c.value, c.type), c.added);
  EXPECT_EQ(arguments.findInput(ArgNameId::FileName) != nullptr, c.added);
  if (c.line != nullptr) {
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("DEBUG ") + QString::fromUtf8(c.line)});
  } else {
    EXPECT_TRUE(capture.lines().isEmpty());
  }
}

// Empty and null strings differ: the empty one is a value and is stored, the null one is refused.
// QVariant(QString()) is itself a valid variant, so a test of isValid() alone would not tell them
// apart. In the Text case the log shows the inner quote with a backslash, which the literal here
// has to escape once more.
INSTANTIATE_TEST_SUITE_P(
    Values, AddInputTest,
    ::testing::Values(
        AddInputCase{"EmptyString", QVariant(QStringLiteral("")), ArgTypeId::String, true,
                     "Adding input with nameid: 19 ; value: QVariant(QString, \"\") ; type: 3"},
        AddInputCase{"Text", QVariant(QStringLiteral("a\"b")), ArgTypeId::String, true,
                     "Adding input with nameid: 19 ; value: QVariant(QString, \"a\\\"b\") ; "
                     "type: 3"},
        AddInputCase{"Number", QVariant(12u), ArgTypeId::Number, true,
                     "Adding input with nameid: 19 ; value: QVariant(uint, 12) ; type: 2"},
        AddInputCase{"NullString", QVariant(QString()), ArgTypeId::String, false, nullptr},
        AddInputCase{"Invalid", QVariant(), ArgTypeId::String, false, nullptr}),
    [](const ::testing::TestParamInfo<AddInputCase>& p) { return p.param.name; });

TEST(IoArgumentSet, RepeatedInputKeepsItsFirstValue) {
  IoArgumentSet arguments;
  ASSERT_TRUE(arguments.addInput(ArgNameId::Spid, QStringLiteral("first"), ArgTypeId::HexString));
  // Differs in value and type, so the checks below show that neither part of the first entry is
  // replaced.
  arguments.addInput(ArgNameId::Spid, QStringLiteral("second"), ArgTypeId::String);
  EXPECT_EQ(arguments.getInputValue(ArgNameId::Spid).toString(), QStringLiteral("first"));
  EXPECT_EQ(arguments.findInputEntry(ArgNameId::Spid)->type, ArgTypeId::HexString);
  // An id that was not added gives an invalid QVariant and a null pointer, not an empty value.
  EXPECT_FALSE(arguments.getInputValue(ArgNameId::KeyId).isValid());
  EXPECT_EQ(arguments.findInput(ArgNameId::KeyId), nullptr);
}

// Needs two sets, since a second password in the same set would not replace the first. The
// passwords have 3 and 28 characters, and equal lines show that the mask does not depend on the
// length.
TEST(IoArgumentSet, PasswordIsMaskedWithoutRevealingItsLength) {
  test::LogCapture capture;
  IoArgumentSet shortSet;
  IoArgumentSet longSet;
  ASSERT_TRUE(shortSet.addInput(ArgNameId::Password, QStringLiteral("pw1"), ArgTypeId::Password));
  ASSERT_TRUE(longSet.addInput(ArgNameId::Password, QStringLiteral("correct horse battery staple"),
                               ArgTypeId::Password));
  const QStringList lines = capture.lines();
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[0], QStringLiteral("DEBUG Adding input with nameid: 18 ; value: ******** ; "
                                     "type: 8"));
  EXPECT_FALSE(capture.anyContains(QStringLiteral("pw1")));
  EXPECT_FALSE(capture.anyContains(QStringLiteral("horse")));
  // The value itself is kept for the steps that need it.
  EXPECT_EQ(shortSet.getInputValue(ArgNameId::Password).toString(), QStringLiteral("pw1"));
}

TEST(IoArgumentSet, OutputsStartUnsetAndOnlyRegisteredOnesCanBeSet) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  EXPECT_TRUE(arguments.addOutput(ArgNameId::Identity, ArgTypeId::Json));
  EXPECT_TRUE(capture.contains(QStringLiteral("Adding output with nameid: 10 ; type: 6")));
  // A registered output holds this placeholder until it is set, so an output that was never filled
  // can be told from an empty one.
  EXPECT_EQ(arguments.getOutputValue(ArgNameId::Identity).toString(),
            QStringLiteral("NOTSET_BY_ZARN"));

  EXPECT_EQ(arguments.setOutputValue(ArgNameId::Identity, QStringLiteral("{}")), Ok);
  EXPECT_EQ(arguments.getOutputValue(ArgNameId::Identity).toString(), QStringLiteral("{}"));

  capture.clear();
  // Reading an unregistered output also returns a text, different from the placeholder above, and
  // logs an error.
  EXPECT_EQ(arguments.getOutputValue(ArgNameId::Requests).toString(),
            QStringLiteral("ZARN INTERNAL ERROR STRING"));
  EXPECT_EQ(arguments.setOutputValue(ArgNameId::Requests, QStringLiteral("[]")), InternalError);
  const QString notRegistered =
      QStringLiteral("Argument with nameID 15 is not registered as an output");
  // Twice the same line, one from the read and one from the attempt to set. The failed set does
  // not register the output either, as the next check shows.
  EXPECT_EQ(capture.lines(log::Level::Error), (QStringList{notRegistered, notRegistered}));
  EXPECT_FALSE(arguments.isOutputRegistered(ArgNameId::Requests, ArgTypeId::Any));
}

struct RegisteredCase {
  const char* name;
  ArgNameId id;
  ArgTypeId askedType;
  bool registered;
  const char* line;
};

// Test names and failure messages show the case name, not raw bytes.
void PrintTo(const RegisteredCase& c, std::ostream* os) { *os << c.name; }

class IsOutputRegisteredTest : public ::testing::TestWithParam<RegisteredCase> {};

TEST_P(IsOutputRegisteredTest, AnswersAndLogs) {
  const RegisteredCase& c = GetParam();
  IoArgumentSet arguments;
  arguments.addOutput(ArgNameId::Identity, ArgTypeId::Json);
  // Started after addOutput, whose own line would otherwise be part of the comparison.
  test::LogCapture capture;
  EXPECT_EQ(arguments.isOutputRegistered(c.id, c.askedType), c.registered);
  EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("DEBUG ") + QString::fromUtf8(c.line)});
}

// Identity is registered as Json, type 6. Asking with Any, type 0, matches it, while String does
// not and gets a message different from that for an id that is not registered.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsOutputRegisteredTest,
    ::testing::Values(
        RegisteredCase{"AnyMatches", ArgNameId::Identity, ArgTypeId::Any, true,
                       "Argument with nameID 10 and typeID 0 was registered as an output"},
        RegisteredCase{"SameType", ArgNameId::Identity, ArgTypeId::Json, true,
                       "Argument with nameID 10 and typeID 6 was registered as an output"},
        RegisteredCase{"OtherType", ArgNameId::Identity, ArgTypeId::String, false,
                       "Argument with nameID 10 is registered but typeID does not match"},
        RegisteredCase{"Unknown", ArgNameId::Permissions, ArgTypeId::Any, false,
                       "Argument with nameID 11 is not registered as output"}),
    [](const ::testing::TestParamInfo<RegisteredCase>& p) { return p.param.name; });

TEST(IoArgumentSet, SignableDataKeepsTheCallersBufferAndLength) {
  test::LogCapture capture;
  IoArgumentSet arguments;
  const unsigned char data[] = {1, 2, 3};
  const unsigned int length = 3;
  const unsigned char* gotData = nullptr;
  std::uint64_t gotLength = 0;

  // Asked before anything was set, this must fail and log an error.
  EXPECT_EQ(arguments.getSignableData(&gotData, &gotLength), GeneralError);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{QStringLiteral("Cannot fetch signable data")});
  // A null data or length pointer is refused and leaves the set without data, so dataSize() stays
  // 0.
  EXPECT_FALSE(arguments.setSignableData(nullptr, &length));
  EXPECT_FALSE(arguments.setSignableData(data, nullptr));
  EXPECT_FALSE(arguments.hasSignableData());
  EXPECT_EQ(arguments.dataSize(), 0u);

  ASSERT_TRUE(arguments.setSignableData(data, &length));
  EXPECT_EQ(arguments.getSignableData(&gotData, &gotLength), Ok);
  // The same address comes back, so the bytes are not copied and the caller must keep the buffer
  // alive as long as the set may use it.
  EXPECT_EQ(gotData, data);
  EXPECT_EQ(gotLength, 3u);
  EXPECT_EQ(arguments.dataSize(), 3u);
}

// Hash mode reads data beyond what a 32-bit length word can say.
TEST(IoArgumentSet, SignableDataLengthIsSixtyFourBit) {
  IoArgumentSet arguments;
  // One byte is enough although the stated length is far larger, because the calls here store the
  // pointer and length without reading the data.
  const unsigned char data[1] = {0};
  // 5 * 2^30 + 7 is 5368709127. Cut to 32 bits it would become 1073741831, so a narrower variable
  // on the way would show.
  const std::uint64_t beyond = (std::uint64_t{5} << 30) + 7;
  ASSERT_TRUE(arguments.setSignableData(data, beyond));
  const unsigned char* gotData = nullptr;
  std::uint64_t gotLength = 0;
  EXPECT_EQ(arguments.getSignableData(&gotData, &gotLength), Ok);
  EXPECT_EQ(gotLength, beyond);
  EXPECT_EQ(arguments.dataSize(), beyond);
}

struct HashCase {
  const char* name;
  const char* input;  // null: input 22 not registered
  ReturnCode code;
  HashAlgorithm algorithm;
};

// Test names and failure messages show the case name, not raw bytes.
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

class HashFromInputTest : public ::testing::TestWithParam<HashCase> {};

// Adds the name as an input, if there is one, and lets the set derive the algorithm from it. On
// failure the algorithm must still be NotSet.
TEST_P(HashFromInputTest, LooksTheNameUpCaseSensitively) {
  const HashCase& c = GetParam();
  IoArgumentSet arguments;
  if (c.input != nullptr) {
    arguments.addInput(ArgNameId::HashAlgorithmName, QString::fromUtf8(c.input), ArgTypeId::String);
  }
  test::LogCapture capture;
  EXPECT_EQ(arguments.setHashAlgorithmFromInput(), c.code);
  EXPECT_EQ(arguments.hashAlgorithm(), c.algorithm);
  if (c.code == Ok) {
    EXPECT_EQ(capture.lines(), QStringList{QStringLiteral("DEBUG Set hash algorithm to ") +
                                           QString::fromUtf8(c.input)});
  } else {
    // Fixes the number of errors but not their wording.
    EXPECT_EQ(capture.lines(log::Level::Error).size(), 1);
  }
}

// NOTSET is refused although the enum has a value of that name, so it cannot be chosen from
// outside. A lower-case name, an unsupported one and a missing input end with the same code.
INSTANTIATE_TEST_SUITE_P(
    Names, HashFromInputTest,
    ::testing::Values(HashCase{"Sha256", "SHA256", Ok, HashAlgorithm::Sha256},
                      HashCase{"Sha384", "SHA384", Ok, HashAlgorithm::Sha384},
                      HashCase{"Sha512", "SHA512", Ok, HashAlgorithm::Sha512},
                      HashCase{"NotSet", "NOTSET", InternalError, HashAlgorithm::NotSet},
                      HashCase{"LowerCase", "sha256", InternalError, HashAlgorithm::NotSet},
                      HashCase{"Md5", "MD5", InternalError, HashAlgorithm::NotSet},
                      HashCase{"Missing", nullptr, InternalError, HashAlgorithm::NotSet}),
    [](const ::testing::TestParamInfo<HashCase>& p) { return p.param.name; });

// Records the state that code may rely on before anything is added: the public key and the
// configuration are null, so they have to be checked before use.
TEST(IoArgumentSet, StartsEmpty) {
  IoArgumentSet arguments;
  EXPECT_EQ(arguments.methodKind(), MethodKind::None);
  EXPECT_EQ(arguments.hashAlgorithm(), HashAlgorithm::NotSet);
  EXPECT_EQ(arguments.signingMode(), SigningMode::None);
  EXPECT_TRUE(arguments.payload().bytes.isEmpty());
  EXPECT_EQ(arguments.publicKey(), nullptr);
  EXPECT_EQ(arguments.configuration(), nullptr);
  EXPECT_FALSE(arguments.hasSignableData());
}

}  // namespace
}  // namespace zarn
