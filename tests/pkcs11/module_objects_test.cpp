// What the token shows: slot, token, mechanisms, and per key a private key,
// a public key and a certificate with the attributes tools read.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <cstring>

#include "module_host.h"
#include "pkcs11_session.h"

namespace zarn::test {
namespace {

using devdata::kSha256;
using devdata::kSha384;

// Numeric attributes are compared as the raw memory of a CK_ULONG, in the size and byte order of
// the machine. With 8 little-endian bytes, 2048 (0x800) becomes 00 08 followed by six zeros.
QByteArray ulongBytes(CK_ULONG value) {
  return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}
// A CK_BBOOL is a single byte. The count-and-fill constructor keeps the zero byte for false, which
// a C string would take as its end.
QByteArray boolBytes(bool value) { return QByteArray(1, value ? '\1' : '\0'); }

// The modulus and exponent of a PKCS#1 DER key, without leading zeros.
void numbersOf(const QByteArray& der, QByteArray& modulus, QByteArray& exponent) {
  // d2i_PublicKey moves the pointer it is given past the bytes it has read, so it gets a separate
  // cursor and the array stays untouched.
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, der.size());
  // Starting from null makes EVP_PKEY_get_bn_param allocate each number; both belong to this
  // function and are freed below.
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key, "n", &n);
  EVP_PKEY_get_bn_param(key, "e", &e);
  // BN_bn2bin writes big-endian into a buffer the caller has sized. BN_num_bytes gives the exact
  // need: 256 bytes for a 2048-bit modulus, and 3 bytes (01 00 01) for the exponent 65537.
  modulus = QByteArray(BN_num_bytes(n), '\0');
  exponent = QByteArray(BN_num_bytes(e), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(modulus.data()));
  BN_bn2bin(e, reinterpret_cast<unsigned char*>(exponent.data()));
  BN_free(n);
  BN_free(e);
  EVP_PKEY_free(key);
}

// Converts only the first PEM block, since PEM_read_bio_X509 reads one certificate per call;
// further certificates in the file are left out.
QByteArray firstCertificateDer(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  const QByteArray pem = file.readAll();
  // The BIO reads straight from the array's memory without copying it, so pem has to live until
  // BIO_free.
  BIO* bio = BIO_new_mem_buf(pem.constData(), pem.size());
  X509* x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  // With a null pointer i2d_X509 allocates the output itself. The bytes are copied into the result
  // before OPENSSL_free releases them.
  unsigned char* der = nullptr;
  const int length = i2d_X509(x509, &der);
  QByteArray out(reinterpret_cast<const char*>(der), length);
  OPENSSL_free(der);
  X509_free(x509);
  BIO_free(bio);
  return out;
}

class TokenObjects : public Pkcs11Session {
 protected:
  void SetUp() override {
    Pkcs11Session::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before its results are used.
    if (HasFatalFailure()) return;
    certificate_ = certificateFile(kSha256);
    // One key with a certificate and one without give 3 + 2 = 5 objects, a total the search test
    // relies on. Another key here would change the expected counts there.
    const QString config =
        writeModuleConfig(keyBySearch(QStringLiteral("release"), kSha256, certificate_) +
                              keyByGuidWithFetchedKey(QStringLiteral("nightly"), kSha384),
                          QStringLiteral("TOKEN_LABEL = Build signing\n"));
    ASSERT_EQ(host_.initialize(config), static_cast<CK_RV>(CKR_OK)) << moduleLog().toStdString();
    session_ = host_.openSession();
  }

  ModuleHost host_;
  CK_SESSION_HANDLE session_ = 0;
  QString certificate_;
};

// One expected attribute of the object of a given class. The value holds the exact bytes
// C_GetAttributeValue should return, so numbers and booleans go through ulongBytes and boolBytes.
struct AttributeCase {
  CK_OBJECT_CLASS objectClass;
  CK_ATTRIBUTE_TYPE type;
  QByteArray value;
};

TEST_F(TokenObjects, EachKeyHasItsThreeObjectsWithLabelIdAndTheServersKey) {
  // CKA_ID is the key's GUID in binary: without its dashes the text is 32 hex digits, which give
  // 16 bytes. All three objects carry the same ID, which is how tools pair a certificate with its
  // key.
  const QByteArray id = QByteArray::fromHex(QByteArray(kSha256.guid).replace('-', ""));
  QByteArray modulus;
  QByteArray exponent;
  numbersOf(publicKeyDer(kSha256), modulus, exponent);

  // The expected modulus and exponent come from the server's key and the certificate from its
  // file, so the table checks the module against its sources and not against itself. CKA_PRIVATE
  // is false, which makes the private key object visible without a login.
  const std::vector<AttributeCase> cases = {
      {CKO_PRIVATE_KEY, CKA_KEY_TYPE, ulongBytes(CKK_RSA)},
      {CKO_PRIVATE_KEY, CKA_TOKEN, boolBytes(true)},
      {CKO_PRIVATE_KEY, CKA_PRIVATE, boolBytes(false)},
      {CKO_PRIVATE_KEY, CKA_SIGN, boolBytes(true)},
      {CKO_PRIVATE_KEY, CKA_SENSITIVE, boolBytes(true)},
      {CKO_PRIVATE_KEY, CKA_EXTRACTABLE, boolBytes(false)},
      {CKO_PRIVATE_KEY, CKA_NEVER_EXTRACTABLE, boolBytes(true)},
      {CKO_PRIVATE_KEY, CKA_DECRYPT, boolBytes(false)},
      {CKO_PRIVATE_KEY, CKA_MODULUS, modulus},
      {CKO_PRIVATE_KEY, CKA_PUBLIC_EXPONENT, exponent},
      {CKO_PRIVATE_KEY, CKA_ID, id},
      {CKO_PUBLIC_KEY, CKA_KEY_TYPE, ulongBytes(CKK_RSA)},
      {CKO_PUBLIC_KEY, CKA_TOKEN, boolBytes(true)},
      {CKO_PUBLIC_KEY, CKA_MODULUS, modulus},
      {CKO_PUBLIC_KEY, CKA_PUBLIC_EXPONENT, exponent},
      {CKO_PUBLIC_KEY, CKA_MODULUS_BITS, ulongBytes(2048)},
      {CKO_PUBLIC_KEY, CKA_ID, id},
      {CKO_CERTIFICATE, CKA_CERTIFICATE_TYPE, ulongBytes(CKC_X_509)},
      {CKO_CERTIFICATE, CKA_TOKEN, boolBytes(true)},
      {CKO_CERTIFICATE, CKA_VALUE, firstCertificateDer(certificate_)},
      {CKO_CERTIFICATE, CKA_ID, id},
  };
  for (const AttributeCase& c : cases) {
    const CK_OBJECT_HANDLE object = host_.object(session_, c.objectClass, "release");
    ASSERT_NE(object, 0u) << "class " << c.objectClass;
    // Compared as hex so that a mismatch in binary data can be read in the failure message.
    EXPECT_EQ(host_.attribute(session_, object, c.type).toHex(), c.value.toHex())
        << "class " << c.objectClass << " attribute 0x" << std::hex << c.type;
  }
  // A key without a certificate has the two key objects only.
  const QByteArray nightly = "nightly";
  EXPECT_NE(host_.object(session_, CKO_PRIVATE_KEY, nightly), 0u);
  EXPECT_NE(host_.object(session_, CKO_PUBLIC_KEY, nightly), 0u);
  EXPECT_EQ(host_.object(session_, CKO_CERTIFICATE, nightly), 0u);
}

TEST_F(TokenObjects, SearchesMatchEveryAttributeOfTheTemplate) {
  const QByteArray id = QByteArray::fromHex(QByteArray(kSha384.guid).replace('-', ""));
  // CK_ATTRIBUTE holds a pointer to non-const data, hence the modifiable copy. The templates below
  // only point at these local variables, which must outlive each search.
  QByteArray idValue = id;
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL no = CK_FALSE;
  // The ID alone finds both objects of "nightly", its private and its public key; it has no
  // certificate that could be a third.
  EXPECT_EQ(host_.find(session_, {{CKA_ID, idValue.data(), static_cast<CK_ULONG>(idValue.size())}})
                .size(),
            2u);
  // Both conditions have to hold at once. Of the five objects only the private keys of "release"
  // and "nightly" are left.
  EXPECT_EQ(host_
                .find(session_, {{CKA_CLASS, &privateClass, sizeof privateClass},
                                 {CKA_SIGN, &yes, sizeof yes}})
                .size(),
            2u);
  // The objects are all public: a search for private ones finds none.
  EXPECT_TRUE(host_.find(session_, {{CKA_PRIVATE, &yes, sizeof yes}}).empty());
  EXPECT_EQ(host_.find(session_, {{CKA_PRIVATE, &no, sizeof no}}).size(), 5u);
  // The private numbers are never a search criterion that matches.
  QByteArray anything(256, 'x');
  EXPECT_TRUE(host_.find(session_, {{CKA_PRIVATE_EXPONENT, anything.data(), 256}}).empty());
}

// Asks for five attributes in one call, each with a different outcome, to show that a failing
// entry neither stops the call nor spoils the entries after it.
TEST_F(TokenObjects, AttributeReadsFollowTheSizeAndSensitivityRules) {
  const CK_OBJECT_HANDLE key = host_.object(session_, CKO_PRIVATE_KEY, "release");
  ASSERT_NE(key, 0u);
  // Four bytes cannot hold the 256-byte modulus, which makes the second entry the too-small case.
  // The other buffer may be shared because only lengths are checked.
  unsigned char small[4];
  unsigned char big[512];
  CK_ATTRIBUTE wanted[] = {{CKA_LABEL, nullptr, 0},
                           {CKA_MODULUS, small, sizeof small},
                           {CKA_PRIVATE_EXPONENT, big, sizeof big},
                           {CKA_VALUE, big, sizeof big},
                           {CKA_PUBLIC_EXPONENT, big, sizeof big}};
  const CK_RV rv = host_.f()->C_GetAttributeValue(session_, key, wanted, 5);
  // PKCS#11 leaves open which error is returned when several entries fail for different reasons,
  // so any of the three will do. The lengths below show the result of each entry.
  EXPECT_TRUE(rv == CKR_BUFFER_TOO_SMALL || rv == CKR_ATTRIBUTE_SENSITIVE ||
              rv == CKR_ATTRIBUTE_TYPE_INVALID)
      << std::hex << rv;
  // A null pointer asks only for the length, which counts the characters without a terminating
  // zero.
  EXPECT_EQ(wanted[0].ulValueLen, 7u);  // "release"
  EXPECT_EQ(wanted[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(wanted[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(wanted[3].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(wanted[4].ulValueLen, 3u);  // 65537
  // Asked for alone, the private exponent leaves just one possible error, so here the exact code
  // can be required.
  CK_ATTRIBUTE secret{CKA_PRIVATE_EXPONENT, big, sizeof big};
  EXPECT_EQ(host_.f()->C_GetAttributeValue(session_, key, &secret, 1),
            static_cast<CK_RV>(CKR_ATTRIBUTE_SENSITIVE));
  EXPECT_EQ(host_.f()->C_GetAttributeValue(session_, 999, &secret, 1),
            static_cast<CK_RV>(CKR_OBJECT_HANDLE_INVALID));
}

TEST_F(TokenObjects, TokenAndMechanismsDescribeARemoteSigner) {
  CK_TOKEN_INFO token{};
  ASSERT_EQ(host_.f()->C_GetTokenInfo(0, &token), static_cast<CK_RV>(CKR_OK));
  // The label field is 32 bytes wide, padded with blanks and without a terminating zero. The
  // length is therefore given explicitly and the padding trimmed off.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(token.label), 32).trimmed(),
            QByteArray("Build signing"));
  // builder has no persisted password: tools are to log in with it as PIN.
  EXPECT_NE(token.flags & CKF_LOGIN_REQUIRED, 0u);
  EXPECT_NE(token.flags & CKF_TOKEN_INITIALIZED, 0u);
  EXPECT_EQ(token.ulSessionCount, 1u);

  CK_ULONG count = 0;
  // The first call, with a null list, only reports the number of mechanisms; the second fills a
  // vector of that size.
  ASSERT_EQ(host_.f()->C_GetMechanismList(0, nullptr, &count), static_cast<CK_RV>(CKR_OK));
  std::vector<CK_MECHANISM_TYPE> types(count);
  ASSERT_EQ(host_.f()->C_GetMechanismList(0, types.data(), &count), static_cast<CK_RV>(CKR_OK));
  // Comparing whole vectors fixes the order as well as the contents, so a mechanism added to the
  // module has to be added here in the same place.
  EXPECT_EQ(types,
            (std::vector<CK_MECHANISM_TYPE>{
                CKM_RSA_PKCS, CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS,
                CKM_RSA_PKCS_PSS, CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKM_SHA384, CKM_SHA512}));
  CK_MECHANISM_INFO info{};
  ASSERT_EQ(host_.f()->C_GetMechanismInfo(0, CKM_SHA256_RSA_PKCS_PSS, &info),
            static_cast<CK_RV>(CKR_OK));
  // Tested for equality, not for a single bit: the mechanism may offer signing and nothing more,
  // verification included.
  EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_SIGN));
  ASSERT_EQ(host_.f()->C_GetMechanismInfo(0, CKM_SHA384, &info), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(info.flags, static_cast<CK_FLAGS>(CKF_DIGEST));
  EXPECT_EQ(host_.f()->C_GetMechanismInfo(0, CKM_SHA1_RSA_PKCS, &info),
            static_cast<CK_RV>(CKR_MECHANISM_INVALID));
  EXPECT_EQ(host_.f()->C_GetMechanismInfo(1, CKM_RSA_PKCS, &info),
            static_cast<CK_RV>(CKR_SLOT_ID_INVALID));
}

TEST_F(TokenObjects, WhatTheTokenDoesNotOfferIsNotSupported) {
  const CK_OBJECT_HANDLE key = host_.object(session_, CKO_PRIVATE_KEY, "release");
  // This mechanism is in the token's list, so the refusals below are due to the function called
  // and not to the mechanism.
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(host_.f()->C_DecryptInit(session_, &mechanism, key),
            static_cast<CK_RV>(CKR_FUNCTION_NOT_SUPPORTED));
  EXPECT_EQ(host_.f()->C_VerifyInit(session_, &mechanism, key),
            static_cast<CK_RV>(CKR_FUNCTION_NOT_SUPPORTED));
  EXPECT_EQ(host_.f()->C_DestroyObject(session_, key),
            static_cast<CK_RV>(CKR_FUNCTION_NOT_SUPPORTED));
  unsigned char random[8];
  EXPECT_EQ(host_.f()->C_GenerateRandom(session_, random, sizeof random),
            static_cast<CK_RV>(CKR_FUNCTION_NOT_SUPPORTED));
  // The key is still there.
  EXPECT_NE(host_.object(session_, CKO_PRIVATE_KEY, "release"), 0u);
}

TEST_F(TokenObjects, SessionsAreCountedAndClosed) {
  CK_SESSION_HANDLE rw = 0;
  ASSERT_EQ(host_.f()->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &rw),
            static_cast<CK_RV>(CKR_OK));
  CK_SESSION_INFO info{};
  ASSERT_EQ(host_.f()->C_GetSessionInfo(rw, &info), static_cast<CK_RV>(CKR_OK));
  // Nobody has logged in, so the session is in its public state, and it is the read-write variant
  // because of CKF_RW_SESSION.
  EXPECT_EQ(info.state, static_cast<CK_STATE>(CKS_RW_PUBLIC_SESSION));
  CK_SESSION_HANDLE parallel = 0;
  // The flags lack CKF_SERIAL_SESSION, which PKCS#11 requires in every C_OpenSession call.
  EXPECT_EQ(host_.f()->C_OpenSession(0, 0, nullptr, nullptr, &parallel),
            static_cast<CK_RV>(CKR_SESSION_PARALLEL_NOT_SUPPORTED));
  EXPECT_EQ(host_.f()->C_CloseSession(rw), static_cast<CK_RV>(CKR_OK));
  EXPECT_EQ(host_.f()->C_CloseSession(rw), static_cast<CK_RV>(CKR_SESSION_HANDLE_INVALID));
  EXPECT_EQ(host_.f()->C_CloseAllSessions(0), static_cast<CK_RV>(CKR_OK));
  // The session opened in SetUp is gone too: C_CloseAllSessions closes all sessions of the slot,
  // not only those opened in this test.
  EXPECT_EQ(host_.f()->C_GetSessionInfo(session_, &info),
            static_cast<CK_RV>(CKR_SESSION_HANDLE_INVALID));
}

}  // namespace
}  // namespace zarn::test
