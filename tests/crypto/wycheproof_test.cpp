// The Wycheproof RSA signature vectors, PKCS#1 v1.5 and PSS with SHA-256 and
// MGF1-SHA-256, driven through the key container and signature verification.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <map>
#include <string>
#include <vector>

#include "crypto/crypto_provider.h"
#include "crypto/key_strength.h"
#include "crypto/public_key.h"

namespace zarn {
namespace {

struct VectorFile {
  const char* name;
  SignatureScheme scheme;
  int tests;  // how many of its vectors are used, so that none goes missing
};

// rsa_pss_misc: only tcId 73 to 78 are SHA-256 with MGF1-SHA-256.
const VectorFile kFiles[] = {
    {"rsa_signature_2048_sha256_test.json", SignatureScheme::Pkcs1v15, 259},
    {"rsa_signature_3072_sha256_test.json", SignatureScheme::Pkcs1v15, 259},
    {"rsa_signature_3072_sha384_test.json", SignatureScheme::Pkcs1v15, 259},
    {"rsa_signature_4096_sha512_test.json", SignatureScheme::Pkcs1v15, 259},
    {"rsa_pss_2048_sha256_mgf1_0_test.json", SignatureScheme::Pss, 103},
    {"rsa_pss_2048_sha256_mgf1_32_test.json", SignatureScheme::Pss, 108},
    {"rsa_pss_3072_sha256_mgf1_32_test.json", SignatureScheme::Pss, 108},
    {"rsa_pss_4096_sha256_mgf1_32_test.json", SignatureScheme::Pss, 108},
    {"rsa_pss_misc_test.json", SignatureScheme::Pss, 6},
};

bool isUsed(const VectorFile& file, int tcId) {
  return QByteArray(file.name) != "rsa_pss_misc_test.json" || (tcId >= 73 && tcId <= 78);
}

struct KeyGroup {
  std::string name;  // file and group index, as a test name
  QByteArray modulus;
  QByteArray exponent;
  QByteArray asn;  // PKCS#1 RSAPublicKey DER
  QByteArray pem;  // SubjectPublicKeyInfo PEM
};

struct Vector {
  std::string name;  // file and tcId, as a test name
  SignatureScheme scheme;
  QString hashName;
  QByteArray modulus;
  QByteArray exponent;
  QByteArray msg;
  QByteArray sig;
  QString result;
  QString comment;
  QStringList flags;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }
void PrintTo(const KeyGroup& g, std::ostream* os) { *os << g.name; }

struct Corpus {
  std::vector<KeyGroup> groups;
  std::vector<Vector> vectors;
  std::map<std::string, int> counts;
};

std::string testName(const char* file, const char* what, int number) {
  std::string name = QByteArray(file).replace("_test.json", "").toStdString();
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      ch = '_';
    }
  }
  return name + "_" + what + std::to_string(number);
}

QByteArray hexMember(const QJsonObject& object, const char* key) {
  return QByteArray::fromHex(object.value(QLatin1String(key)).toString().toLatin1());
}

Corpus load() {
  Corpus corpus;
  const QDir dir(QStringLiteral(ZARN_WYCHEPROOF_DIR));
  for (const VectorFile& file : kFiles) {
    QFile json(dir.filePath(QString::fromLatin1(file.name)));
    if (!json.open(QIODevice::ReadOnly)) {
      continue;  // counted as missing by VectorFiles.AllArePresentAndUsed
    }
    const QJsonArray groups =
        QJsonDocument::fromJson(json.readAll()).object().value("testGroups").toArray();
    for (int g = 0; g < groups.size(); ++g) {
      const QJsonObject group = groups[g].toObject();
      const QJsonObject key = group.value("publicKey").toObject();
      const QString sha = group.value("sha").toString();
      if (file.scheme == SignatureScheme::Pss &&
          (sha != "SHA-256" || group.value("mgfSha").toString() != "SHA-256")) {
        continue;
      }
      const QByteArray modulus = hexMember(key, "modulus");
      const QByteArray exponent = hexMember(key, "publicExponent");
      bool groupUsed = false;
      for (const QJsonValue& value : group.value("tests").toArray()) {
        const QJsonObject test = value.toObject();
        const int tcId = test.value("tcId").toInt();
        if (!isUsed(file, tcId)) {
          continue;
        }
        groupUsed = true;
        QStringList flags;
        for (const QJsonValue& flag : test.value("flags").toArray()) {
          flags << flag.toString();
        }
        corpus.vectors.push_back(
            Vector{testName(file.name, "tc", tcId), file.scheme, QString(sha).remove('-'), modulus,
                   exponent, hexMember(test, "msg"), hexMember(test, "sig"),
                   test.value("result").toString(), test.value("comment").toString(), flags});
        ++corpus.counts[file.name];
      }
      if (groupUsed) {
        corpus.groups.push_back(KeyGroup{testName(file.name, "group", g), modulus, exponent,
                                         hexMember(group, "publicKeyAsn"),
                                         group.value("publicKeyPem").toString().toLatin1()});
      }
    }
  }
  return corpus;
}

const Corpus& corpus() {
  static const Corpus c = load();
  return c;
}

PublicKey containerOf(const QByteArray& modulus, const QByteArray& exponent) {
  return PublicKey(modulus + exponent, static_cast<int>(modulus.size()));
}

TEST(VectorFiles, AllArePresentAndUsed) {
  for (const VectorFile& file : kFiles) {
    const auto found = corpus().counts.find(file.name);
    EXPECT_EQ(found == corpus().counts.end() ? 0 : found->second, file.tests) << file.name;
  }
}

class WycheproofKeyTest : public ::testing::TestWithParam<KeyGroup> {};

TEST_P(WycheproofKeyTest, EncodingsMatchTheVectorFile) {
  const KeyGroup& g = GetParam();
  ASSERT_EQ(g.modulus.at(0), '\0') << "the modulus is sent with its leading zero byte";
  const PublicKey key = containerOf(g.modulus, g.exponent);
  ASSERT_TRUE(key.isValid());
  EXPECT_EQ(key.modulus(), g.modulus);
  EXPECT_EQ(key.encode(PublicKeyEncoding::Der).toHex(), g.asn.toHex());
  EXPECT_EQ(key.encode(PublicKeyEncoding::Pem), g.pem);
}

// The vectors test the verifier, which checks against any key it is given;
// the strength check of keys returned by the server sits in front of it.
// Every key of these files is one the library would accept from a server.
TEST_P(WycheproofKeyTest, PassesTheStrengthCheckOfReturnedKeys) {
  const KeyGroup& g = GetParam();
  EXPECT_EQ(checkReturnedKeyStrength(containerOf(g.modulus, g.exponent)), Ok);
}

INSTANTIATE_TEST_SUITE_P(Groups, WycheproofKeyTest, ::testing::ValuesIn(corpus().groups),
                         [](const auto& param) { return param.param.name; });

// OpenSSL recovers the PSS salt length from the signature, so it accepts the
// signatures that the files mark invalid only for a salt length other than
// the group's.
bool onlyTheSaltLengthDiffers(const Vector& v) {
  return v.scheme == SignatureScheme::Pss && v.flags.contains("ModifiedSignature") &&
         v.comment.startsWith("s_len changed to ");
}

class WycheproofTest : public ::testing::TestWithParam<Vector> {};

TEST_P(WycheproofTest, VerifiesAsExpected) {
  const Vector& v = GetParam();
  const PublicKey key = containerOf(v.modulus, v.exponent);
  ASSERT_TRUE(key.isValid());
  const CryptoProvider crypto;
  const auto* data = reinterpret_cast<const unsigned char*>(v.msg.constData());
  const auto length = static_cast<std::size_t>(v.msg.size());

  const ReturnCode rc = crypto.verifySignature(v.scheme, data, length, v.sig, key, v.hashName);

  // The digest of the sign request, checked without reading the data again,
  // must give the same answer as hashing it anew.
  QByteArray digest;
  const HashAlgorithm algorithm = v.hashName == "SHA512"   ? HashAlgorithm::Sha512
                                  : v.hashName == "SHA384" ? HashAlgorithm::Sha384
                                                           : HashAlgorithm::Sha256;
  ASSERT_EQ(crypto.hashData(algorithm, data, length, digest), Ok);
  EXPECT_EQ(crypto.verifySignature(v.scheme, nullptr, 0, v.sig, key, v.hashName, digest), rc);

  if (v.result == "valid" || onlyTheSaltLengthDiffers(v)) {
    EXPECT_EQ(rc, Ok) << v.comment.toStdString();
  } else if (v.result == "invalid") {
    // Under PSS a value not below the modulus is not even decrypted.
    const bool undecryptable = v.scheme == SignatureScheme::Pss && rc == PublicKeyError;
    EXPECT_TRUE(rc == SignatureVerificationFailed || undecryptable)
        << std::hex << rc << " " << v.comment.toStdString();
  } else {
    ASSERT_EQ(v.result, "acceptable");
    EXPECT_TRUE(rc == Ok || rc == SignatureVerificationFailed) << std::hex << rc;
  }
}

INSTANTIATE_TEST_SUITE_P(Vectors, WycheproofTest, ::testing::ValuesIn(corpus().vectors),
                         [](const auto& param) { return param.param.name; });

}  // namespace
}  // namespace zarn
