// Signing through the module: every mechanism gives a signature that
// verifies with the server's key; inputs the service cannot honour are
// refused before anything is sent; a null or short buffer sends nothing.
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <thread>

#include "module_host.h"
#include "pkcs11_session.h"

namespace zarn::test {
namespace {

using devdata::kRsa3072;
using devdata::kSha256;
using devdata::kSha384;
using devdata::kSha512;

// Gives the same 3000 bytes on each call: 7, 38, 69 and so on, cut to one byte, so i = 9 gives 286
// - 256 = 30. The length spans many hash blocks, which makes splitting the input worthwhile.
QByteArray releaseData() {
  QByteArray data;
  for (int i = 0; i < 3000; ++i) data.append(static_cast<char>(i * 31 + 7));
  return data;
}

// A body that is not JSON or has no "input" yields an empty object, so the comparisons in the
// caller fail with a message instead of crashing.
QJsonObject postedInput(const RecordedRequest& post) {
  return QJsonDocument::fromJson(post.body).object().value(QLatin1String("input")).toObject();
}

// The keys of every signing test: one per sign operation used.
class ModuleSigning : public Pkcs11Session {
 protected:
  void SetUp() override {
    Pkcs11Session::SetUp();
    if (HasFatalFailure()) return;
    const QString config =
        writeModuleConfig(keyBySearch(QStringLiteral("sha256"), kSha256, certificateFile(kSha256)) +
                          keyByGuid(QStringLiteral("sha384"), kSha384, certificateFile(kSha384)) +
                          keyByGuidWithFetchedKey(QStringLiteral("sha512"), kSha512) +
                          keyByGuidWithFetchedKey(QStringLiteral("rsa3072"), kRsa3072));
    ASSERT_EQ(host_.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
    session_ = host_.openSession();
    // The first search looks the keys up.
    host_.find(session_, {});
    // Drops the requests made by set-up and key lookup. The tests can then expect an empty list,
    // or exactly one sign request, for what they do themselves.
    server().clearRequests();
  }

  // Searches by label on each call. This sends nothing to the server once SetUp has looked the
  // keys up, so it can be used where no request is allowed.
  CK_OBJECT_HANDLE key(const char* label) {
    return host_.object(session_, CKO_PRIVATE_KEY, QByteArray(label));
  }

  ModuleHost host_;
  CK_SESSION_HANDLE session_ = 0;
};

// What the test hands to the module: the message itself, the DER DigestInfo around its hash, or
// the bare hash. It has to suit the mechanism, as only the hashing ones take the message.
enum class Input { Data, DigestInfo, Digest };

// One row of the signing table. The label in key and the operation in op must mean the same server
// key, since the first selects the signer and the second the key that verifies.
struct MechanismCase {
  const char* label;
  const char* key;
  devdata::SignOp op;
  Mechanism mechanism;
  Input input;
  const char* digestName;  // of the signature
  Padding padding;
  bool inParts;
};

// GoogleTest finds this overload through the type's namespace and prints the label in place of the
// raw bytes of the struct.
void PrintTo(const MechanismCase& c, std::ostream* os) { *os << c.label; }

class Mechanisms : public ModuleSigning, public ::testing::WithParamInterface<MechanismCase> {};

TEST_P(Mechanisms, SignatureVerifiesWithTheServersKeyAfterOneSignRequest) {
  const MechanismCase& c = GetParam();
  const QByteArray data = releaseData();
  // Computed for every case, also where the module does the hashing itself, because the posted
  // request is compared with it.
  const QByteArray digest = digestOf(c.digestName, data);
  const QByteArray input = c.input == Input::Data         ? data
                           : c.input == Input::DigestInfo ? digestInfo(c.digestName, digest)
                                                          : digest;
  // The parts are 1000 bytes, none, and the rest. The cut falls inside a hash block (1000 = 15 *
  // 64 + 40), and the empty part must change nothing. A SHA-512 DigestInfo has only 83 bytes, so
  // there the first part holds everything and the last is empty.
  const SignOutput out = c.inParts
                             ? host_.signInParts(session_, key(c.key), c.mechanism,
                                                 {input.left(1000), QByteArray(), input.mid(1000)})
                             : host_.sign(session_, key(c.key), c.mechanism, input);

  ASSERT_EQ(out.rv, static_cast<CK_RV>(CKR_OK)) << std::hex << out.rv << moduleLog().toStdString();
  // Verified against the message whatever form the input had: all three forms must lead to the
  // same kind of signature.
  EXPECT_TRUE(verifies(c.op, c.padding, c.digestName, data, out.signature));
  const auto posts = signPosts();
  ASSERT_EQ(posts.size(), 1u);
  const QJsonObject posted = postedInput(posts.front());
  // The service gets the hash and not the message, and the hash alone without its DigestInfo
  // wrapping.
  EXPECT_EQ(posted.value(QLatin1String("hash")).toString().toLatin1(), digest.toBase64());
  EXPECT_EQ(posted.value(QLatin1String("hash_type")).toString(), QLatin1String(c.digestName));
  EXPECT_EQ(posted.value(QLatin1String("mechanism_type")).toString(),
            QLatin1String(c.padding == Padding::Pss ? "RSA_PKCS_PSS" : "RSA_PKCS"));
}

// The hash follows the mechanism and not the key, which is why one row signs with SHA-512 using
// the SHA-256 key. The labels become test names, so they must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Mechanisms,
    ::testing::Values(
        MechanismCase{"RsaPkcsSha256DigestInfo", "sha256", kSha256, Mechanism::plain(CKM_RSA_PKCS),
                      Input::DigestInfo, "SHA256", Padding::Pkcs1v15, false},
        MechanismCase{"RsaPkcsSha384DigestInfo", "sha384", kSha384, Mechanism::plain(CKM_RSA_PKCS),
                      Input::DigestInfo, "SHA384", Padding::Pkcs1v15, false},
        MechanismCase{"RsaPkcsSha512DigestInfoInParts", "sha512", kSha512,
                      Mechanism::plain(CKM_RSA_PKCS), Input::DigestInfo, "SHA512",
                      Padding::Pkcs1v15, true},
        MechanismCase{"Sha256RsaPkcs", "sha256", kSha256, Mechanism::plain(CKM_SHA256_RSA_PKCS),
                      Input::Data, "SHA256", Padding::Pkcs1v15, false},
        MechanismCase{"Sha384RsaPkcsInParts", "sha384", kSha384,
                      Mechanism::plain(CKM_SHA384_RSA_PKCS), Input::Data, "SHA384",
                      Padding::Pkcs1v15, true},
        MechanismCase{"Sha512RsaPkcs", "sha512", kSha512, Mechanism::plain(CKM_SHA512_RSA_PKCS),
                      Input::Data, "SHA512", Padding::Pkcs1v15, false},
        MechanismCase{"Sha512RsaPkcsWithASha256Key", "sha256", kSha256,
                      Mechanism::plain(CKM_SHA512_RSA_PKCS), Input::Data, "SHA512",
                      Padding::Pkcs1v15, false},
        MechanismCase{"RsaPkcsPss", "sha256", kSha256, Mechanism::withPss(CKM_RSA_PKCS_PSS),
                      Input::Digest, "SHA256", Padding::Pss, false},
        MechanismCase{"Sha256RsaPkcsPssInParts", "sha256", kSha256,
                      Mechanism::withPss(CKM_SHA256_RSA_PKCS_PSS), Input::Data, "SHA256",
                      Padding::Pss, true},
        MechanismCase{"Rsa3072Sha256RsaPkcs", "rsa3072", kRsa3072,
                      Mechanism::plain(CKM_SHA256_RSA_PKCS), Input::Data, "SHA256",
                      Padding::Pkcs1v15, false},
        MechanismCase{"Rsa3072Pss", "rsa3072", kRsa3072,
                      Mechanism::withPss(CKM_SHA256_RSA_PKCS_PSS), Input::Data, "SHA256",
                      Padding::Pss, false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// One input the module must turn down, with the code it returns and a piece of the log line that
// gives the reason. The log text tells apart cases that share a code.
struct RefusedCase {
  const char* label;
  Mechanism mechanism;
  QByteArray input;
  CK_RV rv;
  const char* logged;  // part of the module's log line
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

QByteArray sha256Info() { return digestInfo("SHA256", digestOf("SHA256", "abc")); }

class RefusedInput : public ModuleSigning, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedInput, IsRefusedBeforeAnyRequest) {
  const RefusedCase& c = GetParam();
  const SignOutput out = host_.sign(session_, key("sha256"), c.mechanism, c.input);
  EXPECT_EQ(out.rv, c.rv) << std::hex << out.rv;
  // The signature has to stay empty, so that a caller who overlooks the code has nothing to use.
  EXPECT_TRUE(out.signature.isEmpty());
  EXPECT_TRUE(server().requests().empty());
  EXPECT_TRUE(moduleLog().contains(QString::fromLatin1(c.logged))) << moduleLog().toStdString();
  // The refusal ended the operation (or never began it): a new one starts.
  Mechanism again = Mechanism::plain(CKM_SHA256_RSA_PKCS);
  CK_MECHANISM m = again.get();
  // CKR_OK is the proof here: if the refused operation were still open, C_SignInit would answer
  // CKR_OPERATION_ACTIVE.
  EXPECT_EQ(host_.f()->C_SignInit(session_, &m, key("sha256")), static_cast<CK_RV>(CKR_OK));
}

// Each row misses a valid input by one detail. The DigestInfo without NULL parameters is
// consistent DER: 13 bytes of algorithm and 34 of digest make its outer length 0x2f = 47, where
// the usual form has 49. For PSS the digest is 31 bytes instead of 32, or the salt, the hash or
// the MGF differs from the SHA-256 set.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedInput,
    ::testing::Values(
        RefusedCase{"Sha1DigestInfo", Mechanism::plain(CKM_RSA_PKCS),
                    digestInfo("SHA1", digestOf("SHA1", "abc")), CKR_DATA_INVALID,
                    "is not the DER DigestInfo"},
        RefusedCase{"Sha256DigestInfoWith48Bytes", Mechanism::plain(CKM_RSA_PKCS),
                    digestInfo("SHA256", digestOf("SHA384", "abc")), CKR_DATA_INVALID,
                    "is not the DER DigestInfo"},
        RefusedCase{"DigestInfoWithoutNullParameters", Mechanism::plain(CKM_RSA_PKCS),
                    QByteArray::fromHex("302f300b0609608648016503040201") +
                        QByteArray::fromHex("0420") + digestOf("SHA256", "abc"),
                    CKR_DATA_INVALID, "is not the DER DigestInfo"},
        RefusedCase{"DigestInfoWithATrailingByte", Mechanism::plain(CKM_RSA_PKCS),
                    sha256Info() + QByteArray(1, '\0'), CKR_DATA_INVALID,
                    "is not the DER DigestInfo"},
        RefusedCase{"BareDigestForRsaPkcs", Mechanism::plain(CKM_RSA_PKCS),
                    digestOf("SHA256", "abc"), CKR_DATA_INVALID, "is not the DER DigestInfo"},
        RefusedCase{"PssInputNotADigest", Mechanism::withPss(CKM_RSA_PKCS_PSS), QByteArray(31, 'x'),
                    CKR_DATA_LEN_RANGE, "is not a SHA-256 digest"},
        RefusedCase{"PssSalt20",
                    Mechanism::withPss(CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 20),
                    digestOf("SHA256", "abc"), CKR_MECHANISM_PARAM_INVALID, "salt of 20 bytes"},
        RefusedCase{"PssSha384",
                    Mechanism::withPss(CKM_SHA256_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, 48),
                    "abc", CKR_MECHANISM_PARAM_INVALID, "hash 0x260"},
        RefusedCase{"PssMgfSha1",
                    Mechanism::withPss(CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA1, 32),
                    digestOf("SHA256", "abc"), CKR_MECHANISM_PARAM_INVALID, "MGF 0x1"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST_F(ModuleSigning, MechanismsTheTokenLacksOrParametersItTakesNoneOfAreRefused) {
  Mechanism sha1 = Mechanism::plain(CKM_SHA1_RSA_PKCS);
  CK_MECHANISM m = sha1.get();
  EXPECT_EQ(host_.f()->C_SignInit(session_, &m, key("sha256")),
            static_cast<CK_RV>(CKR_MECHANISM_INVALID));
  // The mechanism takes no parameter, so one that is present is refused instead of being silently
  // ignored.
  CK_ULONG stray = 1;
  CK_MECHANISM withParameter{CKM_SHA256_RSA_PKCS, &stray, sizeof stray};
  EXPECT_EQ(host_.f()->C_SignInit(session_, &withParameter, key("sha256")),
            static_cast<CK_RV>(CKR_MECHANISM_PARAM_INVALID));
  Mechanism plain = Mechanism::plain(CKM_SHA256_RSA_PKCS);
  m = plain.get();
  const CK_OBJECT_HANDLE publicKey = host_.object(session_, CKO_PUBLIC_KEY, "sha256");
  // The handle is valid but belongs to a public key, so the answer is about the key's use; the
  // unknown handle 999 below gets CKR_KEY_HANDLE_INVALID.
  EXPECT_EQ(host_.f()->C_SignInit(session_, &m, publicKey),
            static_cast<CK_RV>(CKR_KEY_FUNCTION_NOT_PERMITTED));
  EXPECT_EQ(host_.f()->C_SignInit(session_, &m, 999), static_cast<CK_RV>(CKR_KEY_HANDLE_INVALID));
  EXPECT_TRUE(server().requests().empty());
}

// A null buffer asks for the length and a short one is refused, both with
// the operation kept and nothing sent; the third call signs, once.
TEST_F(ModuleSigning, LengthQueryAndShortBufferSendNothingAndKeepTheOperation) {
  Mechanism mechanism = Mechanism::plain(CKM_SHA256_RSA_PKCS);
  CK_MECHANISM m = mechanism.get();
  ASSERT_EQ(host_.f()->C_SignInit(session_, &m, key("rsa3072")), static_cast<CK_RV>(CKR_OK));
  QByteArray data = releaseData();
  CK_ULONG length = 0;
  ASSERT_EQ(host_.f()->C_Sign(session_, bytes(data), data.size(), nullptr, &length),
            static_cast<CK_RV>(CKR_OK));
  // An RSA signature is as long as the modulus: 3072 / 8 = 384 bytes. The module can tell this
  // from the key without signing.
  EXPECT_EQ(length, 384u);
  // One byte short, the closest case that must still fail. The needed length is written back, so
  // the caller can enlarge the buffer and repeat the call.
  QByteArray signature(383, '\0');
  length = 383;
  EXPECT_EQ(host_.f()->C_Sign(session_, bytes(data), data.size(), bytes(signature), &length),
            static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL));
  EXPECT_EQ(length, 384u);
  EXPECT_TRUE(server().requests().empty());
  // CKR_OPERATION_ACTIVE shows that the operation has survived both calls, and this refused
  // C_SignInit must not disturb it either.
  EXPECT_EQ(host_.f()->C_SignInit(session_, &m, key("rsa3072")),
            static_cast<CK_RV>(CKR_OPERATION_ACTIVE));

  // A larger buffer than needed is fine. The length goes in as 400 and comes back as 384, and only
  // that many bytes are the signature.
  signature.resize(400);
  length = 400;
  ASSERT_EQ(host_.f()->C_Sign(session_, bytes(data), data.size(), bytes(signature), &length),
            static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(length, 384u);
  EXPECT_TRUE(verifies(kRsa3072, Padding::Pkcs1v15, "SHA256", data, signature.left(384)));
  EXPECT_EQ(signPosts().size(), 1u);
  // A completed signature ends the operation, so the same call without a new C_SignInit is refused
  // and no second request is sent.
  EXPECT_EQ(host_.f()->C_Sign(session_, bytes(data), data.size(), bytes(signature), &length),
            static_cast<CK_RV>(CKR_OPERATION_NOT_INITIALIZED));
}

TEST_F(ModuleSigning, MultiPartFinalKeepsTheOperationForAShortBuffer) {
  Mechanism mechanism = Mechanism::plain(CKM_SHA512_RSA_PKCS);
  CK_MECHANISM m = mechanism.get();
  ASSERT_EQ(host_.f()->C_SignInit(session_, &m, key("sha512")), static_cast<CK_RV>(CKR_OK));
  QByteArray data = releaseData();
  ASSERT_EQ(host_.f()->C_SignUpdate(session_, bytes(data), data.size()),
            static_cast<CK_RV>(CKR_OK));
  // C_Sign cannot finish what C_SignUpdate began.
  QByteArray signature(256, '\0');
  CK_ULONG length = 256;
  // The refused C_Sign must leave the running hash alone. Had it added its data, the signature
  // checked at the end would cover the message twice and fail to verify.
  EXPECT_EQ(host_.f()->C_Sign(session_, bytes(data), data.size(), bytes(signature), &length),
            static_cast<CK_RV>(CKR_OPERATION_ACTIVE));
  // Too small for the 256 bytes of a 2048-bit key. The finished hash has to be kept, since the
  // next C_SignFinal passes no data again.
  length = 10;
  EXPECT_EQ(host_.f()->C_SignFinal(session_, bytes(signature), &length),
            static_cast<CK_RV>(CKR_BUFFER_TOO_SMALL));
  EXPECT_TRUE(server().requests().empty());
  length = 256;
  ASSERT_EQ(host_.f()->C_SignFinal(session_, bytes(signature), &length),
            static_cast<CK_RV>(CKR_OK));
  EXPECT_TRUE(verifies(kSha512, Padding::Pkcs1v15, "SHA512", data, signature));
  EXPECT_EQ(signPosts().size(), 1u);
}

// Sessions of several threads sign at the same time; each gets its own
// signature over its own data.
TEST_F(ModuleSigning, ThreadsSignAtTheSameTime) {
  constexpr int kThreads = 4;
  constexpr int kEach = 3;
  // Both vectors get their full size before the threads start. Each thread writes only its own
  // slots, t * kEach + i (7 for t = 2, i = 1), so no lock is needed.
  std::vector<QByteArray> signatures(kThreads * kEach);
  // Starts as an error, so a thread that cannot open its session and returns early shows up as
  // failed slots.
  std::vector<CK_RV> results(kThreads * kEach, CKR_GENERAL_ERROR);
  std::vector<std::thread> threads;
  // Found once in the fixture's session and used in the sessions of all threads, as the handles of
  // token objects are not tied to one session.
  const CK_OBJECT_HANDLE signer = key("sha256");
  for (int t = 0; t < kThreads; ++t) {
    // The loop changes t while the threads run, so it is captured by value. The rest may be
    // captured by reference because the threads are joined before these variables go away.
    threads.emplace_back([&, t] {
      CK_SESSION_HANDLE session = 0;
      if (host_.f()->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK)
        return;
      for (int i = 0; i < kEach; ++i) {
        // Every signature covers a different number, such as "201" for t = 2, i = 1, so a result
        // handed to the wrong thread fails to verify.
        const SignOutput out = host_.sign(session, signer, Mechanism::plain(CKM_SHA256_RSA_PKCS),
                                          QByteArray::number(t * 100 + i));
        results[static_cast<std::size_t>(t * kEach + i)] = out.rv;
        signatures[static_cast<std::size_t>(t * kEach + i)] = out.signature;
      }
      host_.f()->C_CloseSession(session);
    });
  }
  // All threads must have finished before the results are read; the join also makes their writes
  // visible here.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const auto n = static_cast<std::size_t>(t * kEach + i);
      EXPECT_EQ(results[n], static_cast<CK_RV>(CKR_OK));
      EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", QByteArray::number(t * 100 + i),
                           signatures[n]));
    }
  }
  // 4 * 3 = 12 signatures take 12 requests: none is shared between threads or sent twice.
  EXPECT_EQ(signPosts().size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace zarn::test
