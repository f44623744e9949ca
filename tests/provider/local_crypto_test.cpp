// The DER the provider writes and reads itself: the signature's
// AlgorithmIdentifier (compared with what OpenSSL's own encoder writes)
// and the DigestInfo of a PKCS#1 v1.5 signature over a digest.
#include <gtest/gtest.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "local_crypto.h"

namespace zarn::provider {
namespace {

// Checks the DER against OpenSSL in both directions: for PKCS#1 v1.5 the expected bytes are built
// as an X509_ALGOR and encoded by this helper, while for PSS the provider's bytes are decoded by
// OpenSSL and read field by field. The DigestInfo reader and the digest names get inputs they must
// take and near misses they must refuse. A failed encoding gives empty Bytes here.
Bytes der(const X509_ALGOR* algorithm) {
  unsigned char* out = nullptr;
  const int length = i2d_X509_ALGOR(algorithm, &out);
  Bytes bytes(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return bytes;
}

TEST(AlgorithmIdentifier, Pkcs1v15IsShaWithRsaEncryption) {
  const struct {
    Digest digest;
    int nid;
  } rows[] = {{Digest::Sha256, NID_sha256WithRSAEncryption},
              {Digest::Sha384, NID_sha384WithRSAEncryption},
              {Digest::Sha512, NID_sha512WithRSAEncryption}};
  for (const auto& row : rows) {
    X509_ALGOR* expected = X509_ALGOR_new();
    // The parameter is an explicit NULL, encoded as 05 00. An identifier that left it out would be
    // two bytes shorter and fail the comparison.
    X509_ALGOR_set0(expected, OBJ_nid2obj(row.nid), V_ASN1_NULL, nullptr);
    EXPECT_EQ(algorithmIdentifier(Padding::Pkcs1v15, row.digest), der(expected));
    X509_ALGOR_free(expected);
  }
}

TEST(AlgorithmIdentifier, PssNamesSha256Mgf1AndTheSalt) {
  const Bytes mine = algorithmIdentifier(Padding::Pss, Digest::Sha256);
  const unsigned char* cursor = mine.data();
  X509_ALGOR* algorithm = d2i_X509_ALGOR(nullptr, &cursor, static_cast<long>(mine.size()));
  ASSERT_NE(algorithm, nullptr);
  // d2i moves the cursor past what it decoded, so a cursor at the end shows that no bytes follow
  // the structure.
  EXPECT_EQ(cursor, mine.data() + mine.size());
  const ASN1_OBJECT* oid = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, algorithm);
  EXPECT_EQ(OBJ_obj2nid(oid), NID_rsassaPss);
  ASSERT_EQ(type, V_ASN1_SEQUENCE);
  // The string still belongs to `algorithm`, which is therefore freed last.
  const ASN1_STRING* params = static_cast<const ASN1_STRING*>(value);
  const unsigned char* p = ASN1_STRING_get0_data(params);
  RSA_PSS_PARAMS* pss = d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_length(params));
  ASSERT_NE(pss, nullptr);
  EXPECT_EQ(OBJ_obj2nid(pss->hashAlgorithm->algorithm), NID_sha256);
  EXPECT_EQ(OBJ_obj2nid(pss->maskGenAlgorithm->algorithm), NID_mgf1);
  ASSERT_NE(pss->maskGenAlgorithm->parameter, nullptr);
  ASSERT_EQ(pss->maskGenAlgorithm->parameter->type, V_ASN1_SEQUENCE);
  // The parameter of MGF1 is an AlgorithmIdentifier of its own, naming the hash of the mask, so it
  // is decoded once more.
  const ASN1_STRING* mgf = pss->maskGenAlgorithm->parameter->value.sequence;
  const unsigned char* m = ASN1_STRING_get0_data(mgf);
  X509_ALGOR* maskHash = d2i_X509_ALGOR(nullptr, &m, ASN1_STRING_length(mgf));
  ASSERT_NE(maskHash, nullptr);
  EXPECT_EQ(OBJ_obj2nid(maskHash->algorithm), NID_sha256);
  X509_ALGOR_free(maskHash);
  EXPECT_EQ(ASN1_INTEGER_get(pss->saltLength), 32);
  // The trailer field has its default value, which DER leaves out: null means absent.
  EXPECT_EQ(pss->trailerField, nullptr);
  RSA_PSS_PARAMS_free(pss);
  X509_ALGOR_free(algorithm);
}

TEST(DigestInfo, ReadsTheThreeDigestsAndNothingElse) {
  // The outer length 0x31 is 49: 17 more bytes of prefix and the 32 (0x20) of the hash, so the
  // whole is 51 bytes.
  const Bytes sha256Prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  Bytes info = sha256Prefix;
  for (int i = 0; i < 32; ++i) info.push_back(static_cast<unsigned char>(i));
  Digest digest{};
  Bytes hash;
  ASSERT_TRUE(readDigestInfo(info.data(), info.size(), digest, hash));
  EXPECT_EQ(digest, Digest::Sha256);
  EXPECT_EQ(hash, Bytes(info.end() - 32, info.end()));

  Bytes trailing = info;
  trailing.push_back(0);
  EXPECT_FALSE(readDigestInfo(trailing.data(), trailing.size(), digest, hash));
  Bytes shortHash = info;
  shortHash.pop_back();
  EXPECT_FALSE(readDigestInfo(shortHash.data(), shortHash.size(), digest, hash));
  // Well formed, with 15 bytes of prefix and 20 of hash: it is refused for its algorithm, not for
  // its shape.
  Bytes sha1 = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  sha1.resize(sha1.size() + 20, 1);
  EXPECT_FALSE(readDigestInfo(sha1.data(), sha1.size(), digest, hash));
}

TEST(DigestNames, TakeOpenSslsSpellingsOfTheServicesDigests) {
  Digest digest{};
  for (const char* name : {"SHA256", "sha256", "SHA2-256", "SHA-256"}) {
    ASSERT_TRUE(digestByName(name, digest)) << name;
    EXPECT_EQ(digest, Digest::Sha256) << name;
  }
  ASSERT_TRUE(digestByName("sha512", digest));
  EXPECT_EQ(digest, Digest::Sha512);
  // SHA512-256 and SHA3-256 resemble accepted names but are other functions, so a match on part of
  // a name would be wrong.
  for (const char* name : {"SHA1", "SHA512-256", "SHA3-256", "MD5", "nonsense"}) {
    EXPECT_FALSE(digestByName(name, digest)) << name;
  }
}

}  // namespace
}  // namespace zarn::provider
