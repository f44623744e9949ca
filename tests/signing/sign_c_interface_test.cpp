// zarn_sign_binary and zarn_fetch_request_id: the C interface signs like the
// C++ one, and its size_t length carries data beyond 4 GiB in hash mode.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <QJsonDocument>
#include <cstdint>
#include <string>

#include "completed_request_check.h"
#include "host_account.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

// 2^32 + 1 zero bytes: a 32-bit length word would read 1.
constexpr std::uint64_t kBeyondFourGiB = (std::uint64_t{1} << 32) + 1;
// SHA-256 of those bytes (openssl dgst -sha256 -binary | base64).
constexpr char kBeyondFourGiBSha256[] = "+7gvezU2drtWLrghV/zw6kLDZJLKE+5W2/gsCLaALFw=";

// Zero pages that are never written: reading them costs no memory.
class ZeroPages {
 public:
  explicit ZeroPages(std::uint64_t size) : size_(static_cast<std::size_t>(size)) {
    // mmap reports failure as MAP_FAILED, not as null; data() turns that into nullptr, which lets
    // a test skip itself. MAP_NORESERVE asks for no swap space to back the 4 GiB.
    address_ = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  }
  ~ZeroPages() {
    if (address_ != MAP_FAILED) munmap(address_, size_);
  }
  // A copy would unmap the same pages a second time.
  ZeroPages(const ZeroPages&) = delete;
  ZeroPages& operator=(const ZeroPages&) = delete;
  const unsigned char* data() const {
    return address_ == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(address_);
  }

 private:
  std::size_t size_;
  void* address_;
};

// A body that is not JSON or has no "meta" gives an empty object, so the comparisons in the tests
// fail instead of crashing.
QJsonObject postedMeta(const RecordedRequest& post) {
  return QJsonDocument::fromJson(post.body).object().value(QLatin1String("meta")).toObject();
}

struct ModeCase {
  const char* label;
  devdata::SignOp operation;
  const char* member;  // what "input" carries
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.label; }

class CSigning : public SigningSession, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CSigning, SignsAndVerifiesLikeTheCppInterface) {
  const QByteArray data = releaseImage();
  // The file size of 77 differs on purpose from the 224 bytes of data (24 + 200), so a mix-up of
  // the two lengths shows in the posted meta.
  const SignOutcome outcome =
      signBinaryC(config(), {GetParam().operation.guid, "", "", data, "fw.bin", 77});

  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  const auto posts = signPosts(server());
  // Must be an ASSERT: posts.front() on an empty vector is undefined.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_TRUE(postedInput(posts.front()).contains(QLatin1String(GetParam().member)));
  const QJsonObject meta = postedMeta(posts.front());
  // Going through QVariant accepts data_size as a JSON number or as a numeric string, while
  // file_size has to be a string.
  EXPECT_EQ(meta.value(QLatin1String("data_size")).toVariant().toLongLong(), qint64{data.size()});
  EXPECT_EQ(meta.value(QLatin1String("file_size")).toString(), QStringLiteral("77"));
  expectServedKeyAndValidSignature(outcome, RsaPadding::Pkcs1v15, "SHA256", data);
}

INSTANTIATE_TEST_SUITE_P(Modes, CSigning,
                         ::testing::Values(ModeCase{"Hash", devdata::kSha256, "hash"},
                                           ModeCase{"Payload", devdata::kPayload, "payload"}),
                         [](const auto& param_info) {
                           // The label becomes the end of the test's name, so it must be unique
                           // and hold only letters, digits or underscores.
                           return std::string(param_info.param.label);
                         });

using CSigningLargeData = SigningSession;

TEST_F(CSigningLargeData, HashModeHashesDataBeyondFourGiB) {
  const ZeroPages pages(kBeyondFourGiB);
  if (pages.data() == nullptr) GTEST_SKIP() << "cannot map 4 GiB of address space";
  char* result = nullptr;
  int code = 0;

  // Called directly instead of through signBinaryC, which takes its data as a QByteArray: here the
  // mapped pages go in as a plain pointer with a size_t length.
  const int status =
      zarn_sign_binary(config().constData(), devdata::kSha256.guid, "RSA_PKCS", "SHA256",
                       pages.data(), kBeyondFourGiB, &result, "huge.img", kBeyondFourGiB, &code);
  // The text is copied before zarn_free releases the library's buffer; a null result becomes an
  // empty text, which the check below reports.
  const QByteArray text = result != nullptr ? QByteArray(result) : QByteArray();
  zarn_free(result);

  EXPECT_EQ(status, 0) << zarn_last_error();
  EXPECT_EQ(codeBits(code), ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << code;
  EXPECT_FALSE(text.isEmpty());
  const auto posts = signPosts(server());
  ASSERT_EQ(posts.size(), 1u);
  // A length cut to 32 bits would post the hash of a single zero byte here.
  EXPECT_EQ(postedInput(posts.front()).value(QLatin1String("hash")).toString(),
            QLatin1String(kBeyondFourGiBSha256));
  const QJsonObject meta = postedMeta(posts.front());
  // Read as a 64-bit value, since 4294967297 does not fit an int.
  EXPECT_EQ(meta.value(QLatin1String("data_size")).toVariant().toLongLong(),
            static_cast<qint64>(kBeyondFourGiB));
  EXPECT_EQ(meta.value(QLatin1String("file_size")).toString(),
            QString::number(static_cast<qulonglong>(kBeyondFourGiB)));
}

// Payload mode cannot send that much: it says so with the true size instead
// of sending a truncated payload.
TEST_F(CSigningLargeData, PayloadModeRefusesDataBeyondFourGiBWithItsSize) {
  const ZeroPages pages(kBeyondFourGiB);
  if (pages.data() == nullptr) GTEST_SKIP() << "cannot map 4 GiB of address space";
  char* result = nullptr;
  int code = 0;

  // Mechanism and digest name are null here, and the call is still expected to fail over the size
  // alone.
  const int status =
      zarn_sign_binary(config().constData(), devdata::kPayload.guid, nullptr, nullptr, pages.data(),
                       kBeyondFourGiB, &result, "huge.img", kBeyondFourGiB, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(codeBits(code), 0xFFFF0000u) << std::hex << code;
  EXPECT_EQ(result, nullptr);
  // The refusal has to come before anything is posted to the signing path.
  EXPECT_TRUE(signPosts(server()).empty());
  // 2^32 + 1 in full; a truncated length would be reported as 1 byte.
  EXPECT_STREQ(zarn_last_error(), "Signable data too large to send: 4294967297 bytes");
}

using CPendingRequest = SigningSession;

TEST_F(CPendingRequest, IsHandedOutAndCompletesThroughFetchRequestId) {
  const QByteArray data = releaseImage();
  // Status 2 is neither success nor failure: the call hands out a result holding the request's id
  // and leaves no error detail.
  const SignOutcome pending = signBinaryC(config(), {devdata::kAsync.guid, "", "", data});
  EXPECT_EQ(pending.status, 2);
  EXPECT_EQ(pending.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << pending.code;
  EXPECT_STREQ(zarn_last_error(), "");
  const QByteArray id = pending.request().value(QLatin1String("id")).toString().toLatin1();
  ASSERT_FALSE(id.isEmpty()) << pending.text.constData();

  SignOutcome last;
  // Runs kAsyncPendingPolls + 1 times, so that one poll follows the pending ones: with 2 pending
  // polls, the third would complete. Only the last outcome is kept, and a fixed count keeps a
  // request that never completes from looping forever.
  for (int poll = 0; poll <= devdata::kAsyncPendingPolls; ++poll) {
    char* result = nullptr;
    int code = 0;
    last.status = zarn_fetch_request_id(config().constData(), id.constData(), &result, &code);
    last.code = codeBits(code);
    last.text = result != nullptr ? QByteArray(result) : QByteArray();
    zarn_free(result);
  }
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << last.code;
  // The fetch gets only the id, so this proves that the signature belongs to the data given to the
  // first call.
  expectServedKeyAndValidSignature(last, RsaPadding::Pkcs1v15, "SHA256", data);
}

}  // namespace
}  // namespace zarn::test
