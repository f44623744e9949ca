/*
 * Checks how output values leave the library, either as a newly allocated string or as bytes
 * copied into a buffer of the caller. Each test fills an IoArgumentSet, calls one of the copy
 * functions, and then looks at the return code, the caller's memory and the captured log lines.
 * The buffer copy reads the capacity and writes the actual size through the same pointer. Its
 * default mode leaves that word alone on failure, while BufferSizing::Reported uses it to tell the
 * caller the size needed.
 */
#include "core/output_marshalling.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "log_capture.h"

namespace zarn {
namespace {

// The caller owns the string that copyStringOutput hands out, and it is released as an array, with
// delete[].
struct CharArrayDelete {
  void operator()(char* p) const { delete[] p; }
};
using CallerString = std::unique_ptr<char, CharArrayDelete>;

// Registers the id and then gives it a value. The two steps are separate because an output that is
// registered but never set is a case of its own, tested below. The set is changed in place and
// returned by reference.
IoArgumentSet& withOutput(IoArgumentSet& arguments, ArgNameId id, const QVariant& value) {
  arguments.addOutput(id, ArgTypeId::Json);
  arguments.setOutputValue(id, value);
  return arguments;
}

TEST(CopyStringOutput, JsonOfKBytesBecomesKPlusOneWithNul) {
  const QByteArray json = R"({"id":"42","state":"resolved"})";
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::SignResult, json);
  test::LogCapture capture;
  char* raw = nullptr;
  ASSERT_EQ(copyStringOutput(arguments, &raw, ArgNameId::SignResult), Ok);
  // Ownership is taken as soon as the call has succeeded, so the memory is released even if a
  // later check fails.
  CallerString result(raw);
  // The extra byte compares the terminator as well, since QByteArray keeps a NUL behind its data.
  // The JSON has 30 bytes, so the log line must speak of 31.
  EXPECT_EQ(std::memcmp(result.get(), json.constData(), static_cast<std::size_t>(json.size()) + 1),
            0);
  EXPECT_EQ(capture.lines(),
            (QStringList{QStringLiteral("DEBUG Allocating memory for output pointer"),
                         QStringLiteral("DEBUG Memory allocated"),
                         QStringLiteral("DEBUG Setting output pointer with size of %1 bytes")
                             .arg(json.size() + 1)}));
}

// An output that was registered but never set is not an error: the call returns Ok and the caller
// receives the marker text.
TEST(CopyStringOutput, UnsetOutputIsDeliveredAsItsMarker) {
  IoArgumentSet arguments;
  arguments.addOutput(ArgNameId::Identity, ArgTypeId::Json);
  char* raw = nullptr;
  ASSERT_EQ(copyStringOutput(arguments, &raw, ArgNameId::Identity), Ok);
  CallerString result(raw);
  EXPECT_STREQ(result.get(), "NOTSET_BY_ZARN");
}

// When registered is false the id is never added to the set and value is ignored, which separates
// a missing output from one with a bad value.
struct InvalidOutputCase {
  const char* name;
  bool registered;
  QVariant value;
};

// Test names and failure messages show the case name, not raw bytes.
void PrintTo(const InvalidOutputCase& c, std::ostream* os) { *os << c.name; }

class InvalidOutputTest : public ::testing::TestWithParam<InvalidOutputCase> {};

TEST_P(InvalidOutputTest, IsRefusedByBothCopiesWithoutTouchingTheCaller) {
  const InvalidOutputCase& c = GetParam();
  IoArgumentSet arguments;
  if (c.registered) {
    withOutput(arguments, ArgNameId::Permissions, c.value);
  }
  test::LogCapture capture;
  char sentinel = 'x';
  // Pointing at a real variable shows that a refused call neither clears nor replaces the caller's
  // pointer.
  char* target = &sentinel;
  EXPECT_EQ(copyStringOutput(arguments, &target, ArgNameId::Permissions), InternalError);
  EXPECT_EQ(target, &sentinel);

  unsigned char buffer[64] = {7};
  unsigned int capacity = sizeof buffer;
  EXPECT_EQ(copyBufferOutput(arguments, buffer, &capacity, ArgNameId::Permissions), InternalError);
  EXPECT_EQ(capacity, sizeof buffer);
  EXPECT_EQ(buffer[0], 7);
  // Each of the two copies must log this message once.
  EXPECT_EQ(capture.lines(log::Level::Error).count(QStringLiteral("Invalid output value")), 2);
}

// An empty value is refused, unlike one that was never set. The last case is 31 bytes long, 26 of
// marker, a NUL and 4 of tail, and is refused although the whole value differs from the marker.
INSTANTIATE_TEST_SUITE_P(
    Values, InvalidOutputTest,
    ::testing::Values(InvalidOutputCase{"NotRegistered", false, QVariant()},
                      InvalidOutputCase{"Empty", true, QVariant(QByteArray())},
                      InvalidOutputCase{"ErrorMarker", true,
                                        QVariant(QStringLiteral("ZARN INTERNAL ERROR STRING"))},
                      InvalidOutputCase{
                          "ErrorMarkerBeforeNul", true,
                          QVariant(QByteArray("ZARN INTERNAL ERROR STRING\0tail", 31))}),
    [](const ::testing::TestParamInfo<InvalidOutputCase>& p) { return p.param.name; });

TEST(CopyStringOutput, NullTargetIsRefused) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::Identity, QByteArray("{}"));
  test::LogCapture capture;
  // With no place to store the pointer the call must fail with one error line, even though the
  // output itself is valid.
  EXPECT_EQ(copyStringOutput(arguments, nullptr, ArgNameId::Identity), InternalError);
  EXPECT_EQ(capture.lines(log::Level::Error).size(), 1);
}

TEST(CopyBufferOutput, ResultOfExactlyTheCapacityIsCopied) {
  const QByteArray key("\x30\x82\x01\x0a\x02", 5);
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, key);
  test::LogCapture capture;
  unsigned char buffer[5] = {};
  // The limit is inclusive: 5 bytes fit a capacity of 5. No room is needed for a terminator, as
  // this copy adds none.
  unsigned int capacity = 5;
  ASSERT_EQ(copyBufferOutput(arguments, buffer, &capacity, ArgNameId::PublicKey), Ok);
  EXPECT_EQ(capacity, 5u);
  EXPECT_EQ(std::memcmp(buffer, key.constData(), 5), 0);
  // This is the complete log: the allocation lines of the string copy are absent because the
  // caller supplies the memory.
  EXPECT_EQ(capture.lines(),
            QStringList{QStringLiteral("DEBUG Setting output pointer with size of 5 bytes")});
}

// The capacity word goes in as 16, the room available, and comes back as 3, the bytes written. A
// caller that reuses the buffer has to set it again before the next call.
TEST(CopyBufferOutput, StoresTheSizeInTheCapacityWord) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::Signature, QByteArray("abc"));
  unsigned char buffer[16] = {};
  unsigned int capacity = sizeof buffer;
  ASSERT_EQ(copyBufferOutput(arguments, buffer, &capacity, ArgNameId::Signature), Ok);
  EXPECT_EQ(capacity, 3u);
  EXPECT_EQ(buffer[3], 0);  // no NUL is added, nothing beyond is written
}

TEST(CopyBufferOutput, OneByteTooManyIsRefusedAndNamesTheOutput) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, QByteArray(6, 'k'));
  test::LogCapture capture;
  unsigned char buffer[5] = {1, 2, 3, 4, 5};
  unsigned int capacity = 5;
  EXPECT_EQ(copyBufferOutput(arguments, buffer, &capacity, ArgNameId::PublicKey), InternalError);
  // In the default mode the needed size of 6 is not reported. The word keeps its old value, so the
  // caller can tell the size only from a successful call.
  EXPECT_EQ(capacity, 5u);
  EXPECT_EQ(buffer[0], 1);
  // The message names the output by the numeric value of its id, which is 7 for
  // ArgNameId::PublicKey.
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{QStringLiteral("Output size for input argument with id 7 is too big")});
}

TEST(CopyBufferOutput, NullBufferOrCapacityIsRefused) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, QByteArray("abc"));
  test::LogCapture capture;
  unsigned char buffer[8] = {};
  unsigned int capacity = sizeof buffer;
  // Each pointer is passed as null in turn while the other is valid, and the valid one must be
  // left as it was.
  EXPECT_EQ(copyBufferOutput(arguments, nullptr, &capacity, ArgNameId::PublicKey), InternalError);
  EXPECT_EQ(capacity, sizeof buffer);
  EXPECT_EQ(copyBufferOutput(arguments, buffer, nullptr, ArgNameId::PublicKey), InternalError);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(capture.lines(log::Level::Error).size(), 2);
}

// The sizing that C callers get: ask for the size first, or learn it from a
// buffer that was too small.
TEST(CopyBufferOutputReported, NullBufferAsksForTheSize) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, QByteArray(300, 'k'));
  test::LogCapture capture;
  // The length may start at 0, because with a null buffer it is only written. The query returns Ok
  // and logs no error, unlike the same null buffer in the default mode.
  std::size_t length = 0;
  EXPECT_EQ(
      copyBufferOutput(arguments, nullptr, &length, ArgNameId::PublicKey, BufferSizing::Reported),
      Ok);
  EXPECT_EQ(length, 300u);
  EXPECT_TRUE(capture.lines(log::Level::Error).isEmpty());
}

TEST(CopyBufferOutputReported, TooSmallBufferLearnsTheSizeAndStaysUntouched) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, QByteArray(6, 'k'));
  test::LogCapture capture;
  unsigned char buffer[5] = {1, 2, 3, 4, 5};
  std::size_t length = sizeof buffer;
  // The call still fails, but length now holds 6, so the caller can provide a larger buffer and
  // call again. The checks on the first and last byte show that no partial copy was made.
  EXPECT_EQ(
      copyBufferOutput(arguments, buffer, &length, ArgNameId::PublicKey, BufferSizing::Reported),
      InternalError);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(buffer[0], 1);
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(capture.lines(log::Level::Error),
            QStringList{QStringLiteral("Output size for input argument with id 7 is too big")});
}

TEST(CopyBufferOutputReported, FittingBufferIsFilledAndItsLengthSet) {
  IoArgumentSet arguments;
  withOutput(arguments, ArgNameId::PublicKey, QByteArray("abc"));
  unsigned char buffer[8] = {};
  std::size_t length = sizeof buffer;
  ASSERT_EQ(
      copyBufferOutput(arguments, buffer, &length, ArgNameId::PublicKey, BufferSizing::Reported),
      Ok);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
  EXPECT_EQ(buffer[3], 0);
  // A null length is refused in this mode too, as it leaves nowhere to read the room from or to
  // report the size.
  EXPECT_EQ(
      copyBufferOutput(arguments, buffer, nullptr, ArgNameId::PublicKey, BufferSizing::Reported),
      InternalError);
}

}  // namespace
}  // namespace zarn
