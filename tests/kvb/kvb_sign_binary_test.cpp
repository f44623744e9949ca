// KVB::sign_binary end to end: the hash algorithm comes from the sign
// operation, a completed signature is checked here with OpenSSL, a pending
// request is reported as asynchronous; and the two entry points that are
// not implemented say so whatever they are given.
#include <gtest/gtest.h>

#include <ostream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <vector>

#include "devserver.h"
#include "kvb_host.h"
#include "rsa_check.h"
#include "zarn.h"
#include "zarnlib.h"

namespace zarn::test {
namespace {

namespace dd = devdata;

// Result of one signing call. result is the parsed JSON and is empty when the call gave no usable
// text, so lookups in it then yield empty values instead of failing hard.
struct SignCall {
  int status = -1;
  unsigned code = 0;
  QJsonObject result;
};

// The Content ID is a separate argument although op has one, so that a test can write the same ID
// differently, for example with a prefix, and keep everything else of the operation.
SignCall signBinary(const KvbHost& host, const char* spid, const dd::SignOp& op,
                    const QByteArray& data, const char* contentId) {
  unsigned keyId = static_cast<unsigned>(op.keyId);
  const auto length = static_cast<unsigned>(data.size());
  // The data is the whole file here, so the file size equals the data length. The two are still
  // passed through separate pointers, as the export demands both.
  const unsigned fileSize = length;
  char* result = nullptr;
  int code = -1;
  SignCall call;
  call.status = KVB::sign_binary(spid, &keyId, contentId,
                                 reinterpret_cast<const unsigned char*>(data.constData()), &length,
                                 &result, host.config(), "release.bin", &fileSize, &code);
  call.code = static_cast<unsigned>(code);
  call.result = QJsonDocument::fromJson(takeText(result)).object();
  return call;
}

SignCall signBinary(const KvbHost& host, const char* spid, const dd::SignOp& op,
                    const QByteArray& data) {
  // The usual case: the Content ID exactly as the development data holds it, without a prefix.
  return signBinary(host, spid, op, data, op.contentId);
}

QJsonObject signRequestOf(const QJsonObject& result) {
  return result.value(QStringLiteral("sign_request")).toObject();
}

QByteArray base64Member(const QJsonObject& object, const char* name) {
  // An absent member gives empty bytes, not an error. A test that needs the value has to check it
  // by use, as by parsing the key or verifying the signature.
  return QByteArray::fromBase64(object.value(QLatin1String(name)).toString().toLatin1());
}

std::vector<RecordedRequest> posts(const KvbHost& host) {
  std::vector<RecordedRequest> found;
  for (const RecordedRequest& request : host.server().requests()) {
    // Keeps the POST requests to the signing listener, which are the sign requests. The searches
    // are GETs and drop out, as does anything the login in SetUp sent to another listener.
    if (request.method == QLatin1String("POST") && request.listener == QLatin1String("signing")) {
      found.push_back(request);
    }
  }
  return found;
}

class KvbSignBinary : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.login(dd::kBuilder, dd::kBuilderPassword)); }

  // Replaces the hashing algorithm of one sign operation in the live data.
  void setHashingAlgorithm(const char* guid, const QString& algorithm) {
    // data() is edited as a local copy, and nested JSON values are copies as well. Each level must
    // be put back: op into operations, operations into data, and data into the server. Without one
    // of these steps the server would go on using the old algorithm.
    QJsonObject data = host_.server().data();
    QJsonArray operations = data.value(QStringLiteral("sign_operations")).toArray();
    for (int i = 0; i < operations.size(); ++i) {
      QJsonObject op = operations.at(i).toObject();
      // The guid picks the operation. If none matches, the data goes back unchanged and no error
      // is raised, so callers should pass a guid of the development data.
      if (op.value(QStringLiteral("guid")).toString() == QLatin1String(guid)) {
        op.insert(QStringLiteral("hashing_algorithm"), algorithm);
        operations.replace(i, op);
      }
    }
    data.insert(QStringLiteral("sign_operations"), operations);
    host_.server().setData(data);
  }

  KvbHost host_;
};

// ---- completed signatures, one per hash algorithm ------------------------

struct AlgorithmCase {
  // Points at a constant of the development data, which outlives the table. The algorithm beside
  // it is written out as text so that the expectation doesn't come from the same data that drives
  // the client.
  const dd::SignOp* op;
  const char* algorithm;
};

// Test names and failure reports show the case by its name.
void PrintTo(const AlgorithmCase& testCase, std::ostream* out) { *out << testCase.algorithm; }

class KvbSignBinaryAlgorithm : public KvbSignBinary,
                               public ::testing::WithParamInterface<AlgorithmCase> {};

// One signing call is followed from both ends. The result must hold a key that matches the sign
// request and verifies the signature over the data, and the recorded request must show that the
// hash sent was made with the operation's own algorithm.
TEST_P(KvbSignBinaryAlgorithm, SignsTheHashOfTheOperationsAlgorithmAndTheSignatureVerifies) {
  const QByteArray data = QByteArrayLiteral("firmware image 1.2.3");

  const SignCall call = signBinary(host_, dd::kFirmwareSpid, *GetParam().op, data);

  ASSERT_EQ(call.status, 0);
  ASSERT_EQ(call.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << call.code;
  const QJsonObject request = signRequestOf(call.result);
  EXPECT_EQ(request.value(QStringLiteral("status")).toString(), QStringLiteral("resolved"));
  const QJsonObject publicKey = call.result.value(QStringLiteral("public_key")).toObject();
  EXPECT_EQ(publicKey.value(QStringLiteral("format")).toString(), QStringLiteral("DER"));
  const QByteArray der = base64Member(publicKey, "value");
  RsaNumbers numbers;
  // The key has to parse before anything is compared with it. Its numbers must then equal those in
  // the sign request, which shows that the DER was built from the key that signed.
  ASSERT_TRUE(numbersFromPkcs1Der(der, numbers));
  EXPECT_EQ(numbers.modulus, base64Member(request, "modulus"));
  EXPECT_EQ(numbers.exponent, base64Member(request, "exponent"));
  // The verification hashes the data again on this side. A client that sent the hash of other
  // bytes, or one made with another algorithm, would get a signature that fails here even if the
  // server accepted it.
  EXPECT_TRUE(signatureVerifies(keyFromPkcs1Der(der).get(), RsaPadding::Pkcs1v15,
                                GetParam().algorithm, data, base64Member(request, "signature")));

  // Only the hash left the host, named by the operation's algorithm.
  const std::vector<RecordedRequest> sent = posts(host_);
  ASSERT_EQ(sent.size(), 1u);
  const QJsonObject input =
      QJsonDocument::fromJson(sent[0].body).object().value(QStringLiteral("input")).toObject();
  EXPECT_EQ(input.value(QStringLiteral("hash_type")).toString(),
            QLatin1String(GetParam().algorithm));
  // The hash is compared with one computed here, while "payload" must be absent: together these
  // show that the data itself wasn't sent along.
  EXPECT_EQ(base64Member(input, "hash"), digestOf(GetParam().algorithm, data));
  EXPECT_EQ(input.value(QStringLiteral("mechanism_type")).toString(), QStringLiteral("RSA_PKCS"));
  EXPECT_FALSE(input.contains(QStringLiteral("payload")));
}

INSTANTIATE_TEST_SUITE_P(Operations, KvbSignBinaryAlgorithm,
                         ::testing::Values(AlgorithmCase{&dd::kSha256, "SHA256"},
                                           AlgorithmCase{&dd::kSha384, "SHA384"},
                                           AlgorithmCase{&dd::kSha512, "SHA512"}),
                         [](const ::testing::TestParamInfo<AlgorithmCase>& testCase) {
                           return std::string(testCase.param.algorithm);
                         });

TEST_F(KvbSignBinary, SearchesCarryCompactSortedTagObjectsAndTheProjectList) {
  const SignCall call = signBinary(host_, dd::kFirmwareSpid, dd::kSha256, QByteArrayLiteral("x"));
  ASSERT_EQ(call.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << call.code;

  const QString tagKey = host_.apiWord("q_key", "K2");
  const std::vector<RecordedRequest> projects = host_.gets("P3");
  ASSERT_EQ(projects.size(), 1u);
  // The query text is compared as a string, not parsed, because its form matters too: no blanks,
  // and the value in quotes. Passing both values to one arg() call fills them in a single pass, so
  // a percent sign in a value isn't taken for a placeholder.
  EXPECT_EQ(KvbHost::queryItem(projects[0], tagKey),
            QStringLiteral("{\"%1\":\"%2\"}")
                .arg(host_.apiWord("q_val", "V3"), QLatin1String(dd::kFirmwareSpid)));

  // The search, not the sign request, which also lives under P1.
  std::vector<RecordedRequest> searches;
  for (const RecordedRequest& request : host_.gets("P1")) {
    // Both kinds of request are found under P1; the tag item is present in the search alone and so
    // separates them.
    if (!KvbHost::queryItem(request, tagKey).isEmpty()) {
      searches.push_back(request);
    }
  }
  ASSERT_EQ(searches.size(), 1u);
  const QString contentWord = host_.apiWord("q_val", "V4");
  const QString keyWord = host_.apiWord("q_val", "V5");
  // The members are expected in alphabetical order, and the words come from the API table. If
  // changed words sorted the other way round, this line would say so before the fixed text below
  // failed.
  ASSERT_TRUE(contentWord < keyWord) << "the expectation below assumes this order";
  // The Key ID is a number in the development data but goes into the tag object as quoted text,
  // hence QString::number inside the quotes.
  EXPECT_EQ(KvbHost::queryItem(searches[0], tagKey),
            QStringLiteral("{\"%1\":\"%2\",\"%3\":\"%4\"}")
                .arg(contentWord, QLatin1String(dd::kSha256.contentId), keyWord,
                     QString::number(dd::kSha256.keyId)));
  // Unlike the tag object, the project list isn't JSON: its one guid stands in single quotes
  // within square brackets.
  EXPECT_EQ(KvbHost::queryItem(searches[0], host_.apiWord("q_key", "K3")),
            QStringLiteral("['%1']").arg(QLatin1String(dd::kFirmwareGuid)));
  EXPECT_EQ(KvbHost::queryItem(searches[0], host_.apiWord("q_key", "K5")),
            host_.apiWord("q_val", "V7"));
}

// ---- the Content ID as the permission view lists it -------------------------

// The sign-operation searches of the call: the GETs below P1 with a tag item.
std::vector<RecordedRequest> signOperationSearches(const KvbHost& host) {
  std::vector<RecordedRequest> searches;
  for (const RecordedRequest& request : host.gets("P1")) {
    // An item that is absent or empty reads as empty, so requests under P1 without a tag object
    // are passed over.
    if (!KvbHost::queryItem(request, host.apiWord("q_key", "K2")).isEmpty()) {
      searches.push_back(request);
    }
  }
  return searches;
}

struct ContentIdCase {
  const char* name;
  const char* contentId;
  const char* sent;  // the Content ID in the search's tag object; null: refused
};

void PrintTo(const ContentIdCase& testCase, std::ostream* out) { *out << testCase.name; }

class KvbSignBinaryContentId : public KvbSignBinary,
                               public ::testing::WithParamInterface<ContentIdCase> {};

// Accepted cases must lead to exactly one search with the shortened Content ID and still sign.
// Refused ones must end with a validation error before the signing listener sees a request.
TEST_P(KvbSignBinaryContentId, OneHexPrefixIsDroppedBeforeTheSearch) {
  const ContentIdCase& c = GetParam();

  const SignCall call =
      signBinary(host_, dd::kFirmwareSpid, dd::kSha256, QByteArrayLiteral("x"), c.contentId);

  if (c.sent == nullptr) {
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.code, ZARN_CODE_VALIDATION_FAILED) << std::hex << call.code;
    // Looks at the listener and not at the total number of requests, because the login in SetUp
    // may have left records of its own.
    for (const RecordedRequest& request : host_.server().requests()) {
      EXPECT_NE(request.listener, QStringLiteral("signing")) << request.path.toStdString();
    }
    return;
  }
  EXPECT_EQ(call.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << call.code;
  const std::vector<RecordedRequest> searches = signOperationSearches(host_);
  ASSERT_EQ(searches.size(), 1u);
  // The tag object is parsed here because just the Content ID is of interest; its exact text is
  // covered by the search test above.
  const QJsonObject tags =
      QJsonDocument::fromJson(
          KvbHost::queryItem(searches[0], host_.apiWord("q_key", "K2")).toUtf8())
          .object();
  EXPECT_EQ(tags.value(host_.apiWord("q_val", "V4")).toString(), QLatin1String(c.sent));
}

// At most one prefix is dropped, in either case, and the rest must be hex digits. "0XC0DE01"
// leaves "C0DE01" with its case kept. "0x0xc0de01" leaves "0xc0de01", whose x is no hex digit, so
// it is refused. A blank in front means that the text doesn't start with a prefix, and the blank
// isn't a hex digit either.
INSTANTIATE_TEST_SUITE_P(Texts, KvbSignBinaryContentId,
                         ::testing::Values(ContentIdCase{"Bare", "c0de01", "c0de01"},
                                           ContentIdCase{"LowerCasePrefix", "0xc0de01", "c0de01"},
                                           ContentIdCase{"UpperCasePrefix", "0XC0DE01", "C0DE01"},
                                           ContentIdCase{"TwoPrefixes", "0x0xc0de01", nullptr},
                                           ContentIdCase{"PrefixInside", "c0de0x01", nullptr},
                                           ContentIdCase{"BlankBeforePrefix", " 0xc0de01", nullptr},
                                           ContentIdCase{"PrefixOfNonHex", "0xc0deg1", nullptr}),
                         [](const ::testing::TestParamInfo<ContentIdCase>& testCase) {
                           return std::string(testCase.param.name);
                         });

// Takes the Content ID from the permission document as it stands and signs with it, so the "0x"
// that one export adds must be accepted by the other. A change to either side alone would break
// callers who copy the value across.
TEST_F(KvbSignBinary, ContentIdListedByThePermissionViewSigns) {
  char* permissions = nullptr;
  int code = -1;
  ASSERT_EQ(KVB::fetch_user_permissions(&permissions, host_.config(), &code), 0);
  QString listed;
  const QJsonArray rights = QJsonDocument::fromJson(takeText(permissions))
                                .object()
                                .value(QStringLiteral("UserRights"))
                                .toArray();
  for (const QJsonValue& right : rights) {
    // Searches the use cases of every project by guid, so the test doesn't depend on the position
    // of the operation in the document.
    for (const QJsonValue& useCase : right.toObject().value(QStringLiteral("UseCases")).toArray()) {
      if (useCase.toObject().value(QStringLiteral("guid")).toString() ==
          QLatin1String(dd::kSha256.guid)) {
        listed = useCase.toObject().value(QStringLiteral("ContentID")).toString();
      }
    }
  }
  // Also stops the test when the operation wasn't listed at all, since listed is then still empty.
  ASSERT_TRUE(listed.startsWith(QStringLiteral("0x"))) << listed.toStdString();

  // The bytes from toUtf8() are a temporary that lasts until the end of this full expression, so
  // the pointer is valid for the whole signing call.
  const SignCall call = signBinary(host_, dd::kFirmwareSpid, dd::kSha256, QByteArrayLiteral("x"),
                                   listed.toUtf8().constData());

  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << call.code;
}

// ---- what the call cannot sign --------------------------------------------

class KvbSignBinaryUnusableAlgorithm : public KvbSignBinary,
                                       public ::testing::WithParamInterface<const char*> {};

// The algorithm is changed in the live data after the login and before the call, so the client
// learns the name through its search. It then has to stop, because without a known algorithm there
// is no hash to send.
TEST_P(KvbSignBinaryUnusableAlgorithm, EndsWithInternalErrorAndSendsNoSignRequest) {
  setHashingAlgorithm(dd::kSha256.guid, QLatin1String(GetParam()));

  const SignCall call = signBinary(host_, dd::kFirmwareSpid, dd::kSha256, QByteArrayLiteral("x"));

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_INTERNAL_ERROR) << std::hex << call.code;
  EXPECT_TRUE(posts(host_).empty());
}

// "sha256" is in the list because names are matched with their case: "SHA256" signs in the tests
// above, but the lower-case form doesn't.
INSTANTIATE_TEST_SUITE_P(Names, KvbSignBinaryUnusableAlgorithm,
                         ::testing::Values("MD5", "sha256", "NOTSET"));

TEST_F(KvbSignBinary, SignOperationWithoutHashingAlgorithmEndsWithInternalError) {
  // Removes the member from the replies to GETs under P1, and "always" keeps the fault in force
  // beyond the first one. This covers an absent algorithm, where the test above covers a name that
  // can't be used.
  host_.server().faultOn("GET", "P1",
                         {{QStringLiteral("kind"), QStringLiteral("drop_member")},
                          {QStringLiteral("member"), QStringLiteral("hashing_algorithm")},
                          {QStringLiteral("always"), true}});

  const SignCall call = signBinary(host_, dd::kFirmwareSpid, dd::kSha256, QByteArrayLiteral("x"));

  EXPECT_EQ(call.status, 1);
  EXPECT_EQ(call.code, ZARN_CODE_INTERNAL_ERROR) << std::hex << call.code;
  EXPECT_TRUE(posts(host_).empty());
}

TEST_F(KvbSignBinary, PendingRequestIsReportedAsAsynchronous) {
  const SignCall call = signBinary(host_, dd::kFirmwareSpid, dd::kAsync, QByteArrayLiteral("x"));

  // A pending request has a return value of its own: 2, beside 0 for a completed signature and 1
  // for a failure. Callers can't treat each value other than 0 as an error.
  EXPECT_EQ(call.status, 2);
  EXPECT_EQ(call.code, ZARN_CODE_SIGNED_ASYNCHRONOUSLY) << std::hex << call.code;
  EXPECT_EQ(signRequestOf(call.result).value(QStringLiteral("status")).toString(),
            QStringLiteral("pending"));
  // With the signature still outstanding, the result carries the sign request but no key.
  EXPECT_FALSE(call.result.contains(QStringLiteral("public_key")));
}

TEST_F(KvbSignBinary, NullKeyIdIsInvalidInputAndNothingIsSent) {
  const QByteArray data = QByteArrayLiteral("x");
  const auto length = static_cast<unsigned>(data.size());
  const unsigned fileSize = length;
  char* result = nullptr;
  int code = -1;

  // All other arguments are valid, so the null Key ID is the one possible reason for the refusal.
  const int status =
      KVB::sign_binary(dd::kFirmwareSpid, nullptr, dd::kSha256.contentId,
                       reinterpret_cast<const unsigned char*>(data.constData()), &length, &result,
                       host_.config(), "release.bin", &fileSize, &code);
  takeText(result);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT) << std::hex << code;
  // No project search went out, which places the check of the arguments before the first lookup.
  EXPECT_TRUE(host_.gets("P3").empty());
}

TEST_F(KvbSignBinary, NullFileSizeIsInvalidInputAndNothingIsSent) {
  const QByteArray data = QByteArrayLiteral("x");
  const auto length = static_cast<unsigned>(data.size());
  unsigned keyId = static_cast<unsigned>(dd::kSha256.keyId);
  char* result = nullptr;
  int code = -1;

  // The data length is given and equals the file size, yet the null file size is still refused:
  // the export doesn't fall back on the length.
  const int status =
      KVB::sign_binary(dd::kFirmwareSpid, &keyId, dd::kSha256.contentId,
                       reinterpret_cast<const unsigned char*>(data.constData()), &length, &result,
                       host_.config(), "release.bin", nullptr, &code);
  takeText(result);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_INVALID_INPUT) << std::hex << code;
  EXPECT_TRUE(host_.gets("P3").empty());
}

// ---- the entry points that are not implemented ----------------------------

TEST(KvbNotImplemented, SignWithOnlyTheCodeWordReportsNotImplemented) {
  // A host without a login, unlike the fixtures above. That allows the test to demand an empty
  // request list at the end, with no exception for login traffic.
  KvbHost host;
  int code = -1;

  // The twelve arguments before the code word are null, the configuration included. The export has
  // to write its code without reading any of them.
  const int status = KVB::sign(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_NOT_IMPLEMENTED) << std::hex << code;
  // The start line shows that the call was logged under its own name even though no configuration
  // was passed.
  EXPECT_TRUE(host.logContains(QStringLiteral("Started method: \"KVB::sign()\"")));
  EXPECT_TRUE(host.logContains(QStringLiteral("not been yet implemented")));
  EXPECT_TRUE(host.server().requests().empty());
}

TEST(KvbNotImplemented, SigAndPubOnlyWithOnlyTheCodeWordReportsNotImplemented) {
  KvbHost host;
  int code = -1;

  // The same contract for the export with eleven arguments before the code word: the code is
  // written, the return value is 1, and the server sees nothing.
  const int status = KVB::sig_and_pub_only(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, &code);

  EXPECT_EQ(status, 1);
  EXPECT_EQ(static_cast<unsigned>(code), ZARN_CODE_NOT_IMPLEMENTED) << std::hex << code;
  EXPECT_TRUE(host.logContains(QStringLiteral("Started method: \"KVB::sig_and_pub_only()\"")));
  EXPECT_TRUE(host.server().requests().empty());
}

}  // namespace
}  // namespace zarn::test
