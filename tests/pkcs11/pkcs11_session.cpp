/*
 * Prepares the state a module test runs in and judges its signatures with OpenSSL alone. The
 * constructor points both logs into the test's directory and SetUp logs an account in; the section
 * builders then give text that writeModuleConfig saves as a configuration. Certificates start from
 * publicKeyDer, which gets a key through the client library and keeps it, and the test CA
 * certifies that key. verifies uses the same kept key, so the module has no say in the verdict.
 */
#include "pkcs11_session.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QDir>
#include <QFile>

#include "host_account.h"
#include "zarn.h"

namespace zarn::test {

namespace {

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(content) == content.size();
}

}  // namespace

// Both reads of the old state happen in the initializers, before the body overwrites it. had_ is
// needed because qgetenv gives an empty array for an unset variable as well as for an empty one.
// Only the pointer `name` is kept, so it must outlive the object, as a string literal does.
ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : name_(name), previous_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
  qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
  if (had_) {
    qputenv(name_, previous_);
  } else {
    qunsetenv(name_);
  }
}

// Compares the GUID's text, not pointers. A project other than kDesktopGuid gets the firmware
// SPID, so a third project needs its own case here.
const char* spidOf(const devdata::SignOp& op) {
  return QByteArray(op.projectGuid) == devdata::kDesktopGuid ? devdata::kDesktopSpid
                                                             : devdata::kFirmwareSpid;
}

QByteArray digestOf(const char* digestName, const QByteArray& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.constData(), static_cast<std::size_t>(data.size()), digest, &length,
             EVP_get_digestbyname(digestName), nullptr);
  return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length));
}

// Wraps a finished digest without hashing it again: a 32-byte SHA256 digest becomes 51 bytes, 19
// of header and then the digest.
QByteArray digestInfo(const char* digestName, const QByteArray& digest) {
  X509_SIG* sig = X509_SIG_new();
  X509_ALGOR* algorithm = nullptr;
  ASN1_OCTET_STRING* octets = nullptr;
  // Both pointers lead into `sig` and are freed with it.
  X509_SIG_getm(sig, &algorithm, &octets);
  // V_ASN1_NULL writes explicit NULL parameters, as PKCS#1 v1.5 signatures carry them; without
  // them the DER would be two bytes shorter and no longer match.
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(EVP_MD_get_type(EVP_get_digestbyname(digestName))),
                  V_ASN1_NULL, nullptr);
  ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(digest.constData()),
                        digest.size());
  // A null pointer makes i2d allocate the buffer, which is copied into `out` before it is freed.
  unsigned char* der = nullptr;
  const int length = i2d_X509_SIG(sig, &der);
  QByteArray out(reinterpret_cast<const char*>(der), length);
  OPENSSL_free(der);
  X509_SIG_free(sig);
  return out;
}

// Relies on the member order in the header: dir_ exists before the log paths are built from it,
// and the variables are restored before the directory is removed.
Pkcs11Session::Pkcs11Session()
    : log_("ZARN_PKCS11_LOG", (dir_.path() + QStringLiteral("/module.log")).toUtf8()),
      libraryLog_("ZARN_LOG_DIR", (dir_.path() + QStringLiteral("/library-logs")).toUtf8()) {}

// A failed ASSERT leaves only this function, so an overriding SetUp has to check HasFatalFailure
// after calling it. authenticateBuilder_ must be set before this runs.
void Pkcs11Session::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  ASSERT_TRUE(ca_.valid());
  if (authenticateBuilder_) {
    ASSERT_TRUE(logIn(devdata::kBuilder, devdata::kBuilderPassword, server_.configPath()));
  } else {
    // alice fetches the public keys the test needs; builder, the default
    // account, has no token.
    ASSERT_TRUE(logIn(devdata::kAlice, devdata::kAlicePassword, server_.configPath()));
    // Names alice explicitly, since builder becomes the default below. In the other branch the
    // path stays empty and publicKeyDer falls back to the server's own configuration.
    fetchConfig_ =
        server_.writeConfig({{QStringLiteral("ACCOUNT_NAME"), QLatin1String(devdata::kAlice)}});
    int code = 0;
    ASSERT_EQ(zarn_add_account(devdata::kBuilder, &code), 0);
    ASSERT_EQ(zarn_set_default_account(devdata::kBuilder, &code), 0);
  }
  // Comes last so that requests() starts without whatever the logins sent.
  server_.clearRequests();
}

// Kept by operation name for the life of the test. A failed fetch marks the test as failed but
// goes on with an empty key, which is kept too. The first call may reach the server, so tests that
// count requests build their certificates before clearRequests.
QByteArray Pkcs11Session::publicKeyDer(const devdata::SignOp& op) {
  const QString name = QString::fromLatin1(op.name);
  if (publicKeys_.contains(name)) return publicKeys_.value(name);
  const QByteArray config = (fetchConfig_.isEmpty() ? server_.configPath() : fetchConfig_).toUtf8();
  unsigned char buffer[4096];
  // Capacity on the way in, bytes written on the way out; a 3072-bit RSA key takes about 400 of
  // the 4096.
  std::size_t length = sizeof buffer;
  int code = 0;
  const int status =
      zarn_kvb_fetch_public_key(config.constData(), spidOf(op), static_cast<uint32_t>(op.keyId),
                                ZARN_KEY_DER, buffer, &length, &code);
  EXPECT_EQ(status, 0) << zarn_last_error();
  const QByteArray der(reinterpret_cast<const char*>(buffer),
                       status == 0 ? static_cast<int>(length) : 0);
  publicKeys_.insert(name, der);
  return der;
}

QString Pkcs11Session::caFile() {
  const QString path = dir() + QStringLiteral("/ca.pem");
  if (!QFile::exists(path)) {
    EXPECT_TRUE(writeFile(path, ca_.certificatePem()));
  }
  return path;
}

QString Pkcs11Session::certificateFile(const devdata::SignOp& op, bool withChain) {
  const QString path = dir() + QStringLiteral("/%1%2.pem")
                                   .arg(QLatin1String(op.name))
                                   .arg(withChain ? QStringLiteral("-chain") : QString());
  if (QFile::exists(path)) return path;
  QByteArray pem = ca_.issuePem(publicKeyDer(op), QString::fromLatin1(op.name));
  EXPECT_FALSE(pem.isEmpty());
  if (withChain) pem += ca_.certificatePem();
  EXPECT_TRUE(writeFile(path, pem));
  return path;
}

QString Pkcs11Session::keyByGuid(const QString& label, const devdata::SignOp& op,
                                 const QString& certificate) {
  QString text = QStringLiteral("[%1]\nGUID = %2\n").arg(label, QLatin1String(op.guid));
  if (!certificate.isEmpty()) text += QStringLiteral("CERTIFICATE = %1\n").arg(certificate);
  // The blank line lets callers join sections by plain concatenation.
  return text + QLatin1Char('\n');
}

QString Pkcs11Session::keyBySearch(const QString& label, const devdata::SignOp& op,
                                   const QString& certificate) {
  QString text = QStringLiteral("[%1]\nSPID = %2\nKEY_ID = %3\nCONTENT_ID = %4\n")
                     .arg(label, QLatin1String(spidOf(op)), QString::number(op.keyId),
                          QLatin1String(op.contentId));
  if (!certificate.isEmpty()) text += QStringLiteral("CERTIFICATE = %1\n").arg(certificate);
  return text + QLatin1Char('\n');
}

QString Pkcs11Session::keyByGuidWithFetchedKey(const QString& label, const devdata::SignOp& op) {
  return QStringLiteral("[%1]\nGUID = %2\nSPID = %3\nKEY_ID = %4\n\n")
      .arg(label, QLatin1String(op.guid), QLatin1String(spidOf(op)), QString::number(op.keyId));
}

// topLevel must come before the key sections, because a key after a section header belongs to that
// section. The counter gives each call a new file, module-1.ini and then module-2.ini, so an
// earlier configuration is not overwritten.
QString Pkcs11Session::writeModuleConfig(const QString& keySections, const QString& topLevel) {
  static int count = 0;
  const QString path = dir() + QStringLiteral("/module-%1.ini").arg(++count);
  const QString text = QStringLiteral("CLIENT_CONFIG = %1\n").arg(server_.configPath()) + topLevel +
                       QStringLiteral("\n") + keySections;
  EXPECT_TRUE(writeFile(path, text.toUtf8()));
  return path;
}

// Empty when the file cannot be opened, for instance because nothing was logged.
QString Pkcs11Session::moduleLog() const {
  QFile file(dir() + QStringLiteral("/module.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::vector<RecordedRequest> Pkcs11Session::signPosts() {
  std::vector<RecordedRequest> posts;
  const QString operations = server_.signingPath(QStringLiteral("P1"));
  for (const RecordedRequest& request : server_.requests()) {
    if (request.method == QLatin1String("POST") && request.listener == QLatin1String("signing") &&
        request.path.startsWith(operations))
      posts.push_back(request);
  }
  return posts;
}

// `data` is the message, not its digest, as EVP_DigestVerify hashes it here. A key that does not
// parse gives false, just like a wrong signature.
bool Pkcs11Session::verifies(const devdata::SignOp& op, Padding padding, const char* digestName,
                             const QByteArray& data, const QByteArray& signature) {
  const QByteArray der = publicKeyDer(op);
  const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
  // PKCS#1 DER does not name its algorithm, so the RSA type is passed in.
  EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, der.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  const EVP_MD* md = EVP_get_digestbyname(digestName);
  bool ok =
      key != nullptr && ctx != nullptr && EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) == 1;
  // PKCS#1 v1.5 is OpenSSL's default for RSA, so only PSS needs settings. The salt length is
  // exact: a signature with a 20-byte salt fails. pctx belongs to ctx and is not freed separately.
  if (ok && padding == Padding::Pss) {
    ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1 &&
         EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, md) == 1 &&
         EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) == 1;
  }
  ok = ok && EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()),
                              static_cast<std::size_t>(signature.size()),
                              reinterpret_cast<const unsigned char*>(data.constData()),
                              static_cast<std::size_t>(data.size())) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace zarn::test
