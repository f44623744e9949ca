// The module under the programs release engineers sign with, each output
// checked by the program's own verifier (or by the openssl command), and
// the sign requests each one made counted on the stand-in server. A case
// whose program is not installed is skipped (scripts/install-deps.sh
// installs them all).
#include <fcntl.h>
#include <grp.h>
#include <openssl/pem.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <memory>
#include <string>

#include "client_tool.h"
#include "module_host.h"
#include "pkcs11_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

using devdata::kSha256;
using devdata::kSha384;
using devdata::kSha512;

const QString kPeImage = QStringLiteral("/usr/lib/systemd/boot/efi/systemd-bootx64.efi");
const QString kEngine = QStringLiteral("/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so");
// Java 17's SunPKCS11 (openjdk-17-jdk-headless), whatever the default Java is.
const QString kJdk17 = QStringLiteral("/usr/lib/jvm/java-17-openjdk-amd64/bin/");

QString hexId(const devdata::SignOp& op) { return QString::fromLatin1(op.guid).remove('-'); }

bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(content) == content.size();
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RealClients : public Pkcs11Session {
 public:
  // What a case needs; "" when everything is there.
  static QString missing(const QStringList& needs) {
    for (const QString& need : needs) {
      if (need == QLatin1String("engine")) {
        if (!QFile::exists(kEngine))
          return QStringLiteral("the libp11 engine (libengine-pkcs11-openssl)");
      } else if (need == QLatin1String("jdk17")) {
        if (!QFile::exists(kJdk17 + QStringLiteral("jarsigner")))
          return QStringLiteral("Java 17 (openjdk-17-jdk-headless)");
      } else if (need == QLatin1String("pe-image")) {
        if (!QFile::exists(kPeImage)) return kPeImage + QStringLiteral(" (systemd-boot-efi)");
      } else if (need == QLatin1String("PyKCS11")) {
        const QString python = ClientTools::installed(QStringLiteral("python3"));
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import PyKCS11")});
        if (python.isEmpty() || !probe.waitForFinished(60000) || probe.exitCode() != 0)
          return QStringLiteral("PyKCS11 for /usr/bin/python3 (python3-pykcs11)");
      } else if (ClientTools::installed(need).isEmpty()) {
        return need;
      }
    }
    return {};
  }

  // The cases, one method each.
  void pkcs11ToolRsaPkcs();
  void pkcs11ToolSha256RsaPkcs();
  void pkcs11ToolPss();
  void pkcs11ToolPssSalt20();
  void p11toolTestSign();
  void opensslEngineSha256() { opensslEngine("-sha256", kSha256, "release"); }
  void opensslEngineSha384() { opensslEngine("-sha384", kSha384, "nightly"); }
  void opensslEngineSha512() { opensslEngine("-sha512", kSha512, "archive"); }
  void opensslEnginePss() {
    opensslEngine("-sha256", kSha256, "release",
                  {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"});
  }
  void opensslSelfSignedCertificate();
  void osslsigncodePeImage();
  void sbsignPeImage();
  void opensslEnginePinValue() {
    const QString uri = QStringLiteral("pkcs11:object=release;type=private;pin-value=") +
                        QLatin1String(devdata::kBuilderPassword);
    opensslEngineUri("-sha256", kSha256, uri);
  }
  void osslsigncodePass();
  void jarsignerSha256WithRsa() { jarsigner("SHA256withRSA"); }
  void jarsignerRsassaPss() { jarsigner("RSASSA-PSS"); }
  void nssCertutilListsCertificates();
  void pykcs11SizeQuery() { pykcs11("size-query", 1); }
  void pykcs11TooSmallBuffer() { pykcs11("too-small-buffer", 1); }
  void pykcs11MismatchedDigestInfo() { pykcs11("mismatched-digest-info", 0); }
  void pykcs11PssParameters() { pykcs11("pss-parameters", 0); }
  void pykcs11TwoThreads() { pykcs11("two-threads", 2); }

 protected:
  void SetUp() override {
    Pkcs11Session::SetUp();
    if (HasFatalFailure()) return;
    tools_ = std::make_unique<ClientTools>(path("bin"));
    const QString config = writeModuleConfig(
        keyBySearch(QStringLiteral("release"), kSha256, certificateFile(kSha256)) +
        keyByGuidWithFetchedKey(QStringLiteral("nightly"), kSha384) +
        keyByGuid(QStringLiteral("archive"), kSha512, certificateFile(kSha512, false)));
    tools_->setEnv(QStringLiteral("ZARN_PKCS11_CONFIG"), config);
    tools_->setEnv(QStringLiteral("ZARN_PKCS11_MODULE"), ModuleHost::modulePath());
    tools_->setEnv(QStringLiteral("PKCS11_MODULE_PATH"), ModuleHost::modulePath());  // libp11
    QByteArray data;
    for (int i = 0; i < 5000; ++i) data.append(static_cast<char>(i * 7 + 3));
    ASSERT_TRUE(writeFile(path("data.bin"), data));
    server().clearRequests();
  }

  QString path(const QString& name) const { return dir() + QLatin1Char('/') + name; }

  ClientRun client(const char* program, const QStringList& args) {
    return tools_->run(ClientTools::installed(QLatin1String(program)), args);
  }

  QString publicKeyPem(const devdata::SignOp& op) {
    const QString file = path(QLatin1String(op.name) + QStringLiteral("-public.pem"));
    const QByteArray der = publicKeyDer(op);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, der.size());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, key);
    char* pem = nullptr;
    const long length = BIO_get_mem_data(bio, &pem);
    EXPECT_TRUE(writeFile(file, QByteArray(pem, static_cast<int>(length))));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return file;
  }

  // `openssl dgst` checks a signature of data.bin with the server's key.
  void expectOpensslVerifies(const devdata::SignOp& op, QStringList options, const QString& sig) {
    options << QStringLiteral("-verify") << publicKeyPem(op) << QStringLiteral("-signature") << sig
            << path(QStringLiteral("data.bin"));
    options.prepend(QStringLiteral("dgst"));
    const ClientRun check = tools_->run(ClientTools::installed(QStringLiteral("openssl")), options,
                                        /*copy=*/false);
    EXPECT_EQ(check.exitCode, 0) << check.text;
    EXPECT_TRUE(check.out.contains("Verified OK")) << check.text;
  }

  void opensslEngine(const char* digest, const devdata::SignOp& op, const char* label,
                     const QStringList& sigopts = {}) {
    opensslEngineUri(digest, op,
                     QStringLiteral("pkcs11:object=%1;type=private").arg(QLatin1String(label)),
                     sigopts);
  }
  void opensslEngineUri(const char* digest, const devdata::SignOp& op, const QString& uri,
                        const QStringList& sigopts = {});
  void osslsigncode(const QStringList& extra);
  void jarsigner(const char* sigalg);
  void pykcs11(const char* name, int signatures);

 protected:
  std::unique_ptr<ClientTools> tools_;
};

void RealClients::pkcs11ToolRsaPkcs() {
  const QByteArray info = digestInfo("SHA256", digestOf("SHA256", readFile(path("data.bin"))));
  ASSERT_TRUE(writeFile(path("digest-info.bin"), info));
  const ClientRun run =
      client("pkcs11-tool", {"--module", ModuleHost::modulePath(), "--pin",
                             devdata::kBuilderPassword, "--sign", "-m", "RSA-PKCS", "--id",
                             hexId(kSha256), "-i", path("digest-info.bin"), "-o", path("sig.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  expectOpensslVerifies(kSha256, {"-sha256"}, path("sig.bin"));
}

void RealClients::pkcs11ToolSha256RsaPkcs() {
  const ClientRun run =
      client("pkcs11-tool", {"--module", ModuleHost::modulePath(), "--pin",
                             devdata::kBuilderPassword, "--sign", "-m", "SHA256-RSA-PKCS", "--id",
                             hexId(kSha256), "-i", path("data.bin"), "-o", path("sig.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  expectOpensslVerifies(kSha256, {"-sha256"}, path("sig.bin"));
}

void RealClients::pkcs11ToolPss() {
  ASSERT_TRUE(writeFile(path("hash.bin"), digestOf("SHA256", readFile(path("data.bin")))));
  const ClientRun run = client(
      "pkcs11-tool",
      {"--module", ModuleHost::modulePath(), "--pin", devdata::kBuilderPassword, "--sign", "-m",
       "RSA-PKCS-PSS", "--hash-algorithm", "SHA256", "--mgf", "MGF1-SHA256", "--salt-len", "32",
       "--id", hexId(kSha256), "-i", path("hash.bin"), "-o", path("sig.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  expectOpensslVerifies(
      kSha256, {"-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"},
      path("sig.bin"));
}

void RealClients::pkcs11ToolPssSalt20() {
  ASSERT_TRUE(writeFile(path("hash.bin"), digestOf("SHA256", readFile(path("data.bin")))));
  const ClientRun run = client(
      "pkcs11-tool",
      {"--module", ModuleHost::modulePath(), "--pin", devdata::kBuilderPassword, "--sign", "-m",
       "RSA-PKCS-PSS", "--hash-algorithm", "SHA256", "--mgf", "MGF1-SHA256", "--salt-len", "20",
       "--id", hexId(kSha256), "-i", path("hash.bin"), "-o", path("sig.bin")});
  EXPECT_NE(run.exitCode, 0) << run.text;
  EXPECT_TRUE(run.err.contains("CKR_MECHANISM_PARAM_INVALID")) << run.text;
  EXPECT_TRUE(moduleLog().contains(QStringLiteral("salt of 20 bytes")))
      << moduleLog().toStdString();
}

void RealClients::p11toolTestSign() {
#ifdef ZARN_SANITIZER_PRELOAD
  GTEST_SKIP() << "under the AddressSanitizer runtime p11tool hangs in p11-kit's exit handler "
                  "(freelocale), with any module or none";
#endif
  const ClientRun run =
      client("p11tool", {"--provider", ModuleHost::modulePath(), "--test-sign",
                         "pkcs11:token=ZARN;object=release;type=private;pin-value=" +
                             QLatin1String(devdata::kBuilderPassword)});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  // GnuTLS asks for the length before each signature; only signatures are sent.
  const QByteArray report = run.out + run.err;
  const int signatures = static_cast<int>(report.count("Signing using"));
  EXPECT_GE(signatures, 1) << run.text;
  EXPECT_EQ(report.count("... ok"), report.count("...")) << run.text;
  EXPECT_EQ(static_cast<int>(signPosts().size()), signatures) << run.text;
}

// The engine is then the process's default for every method, the library
// included.
void RealClients::opensslEngineUri(const char* digest, const devdata::SignOp& op,
                                   const QString& uri, const QStringList& sigopts) {
  const ClientRun run =
      client("openssl", QStringList{"dgst", digest, "-engine", "pkcs11", "-keyform", "engine",
                                    "-sign", uri, "-out", path("sig.bin")} +
                            sigopts + QStringList{path("data.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  expectOpensslVerifies(op, QStringList{digest} + sigopts, path("sig.bin"));
}

// A certificate made with the token's key: `openssl req -x509` signs its
// own certificate through the module.
void RealClients::opensslSelfSignedCertificate() {
  const QString certificate = path("self-signed.pem");
  const ClientRun run =
      client("openssl", {"req", "-new", "-x509", "-engine", "pkcs11", "-keyform", "engine", "-key",
                         "pkcs11:object=nightly;type=private", "-sha384", "-days", "2", "-subj",
                         "/CN=nightly builds", "-out", certificate});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const QString openssl = ClientTools::installed(QStringLiteral("openssl"));
  const ClientRun verify =
      tools_->run(openssl, {"verify", "-CAfile", certificate, certificate}, /*copy=*/false);
  EXPECT_EQ(verify.exitCode, 0) << verify.text;
  const ClientRun key =
      tools_->run(openssl, {"x509", "-in", certificate, "-noout", "-pubkey"}, /*copy=*/false);
  EXPECT_EQ(key.out, readFile(publicKeyPem(kSha384))) << key.text;
}

void RealClients::osslsigncodePeImage() { osslsigncode({}); }

// -pass is the PIN: the account logs in with it.
void RealClients::osslsigncodePass() {
  osslsigncode({"-pass", QLatin1String(devdata::kBuilderPassword)});
}

void RealClients::osslsigncode(const QStringList& extra) {
  const QString signedImage = path("signed-osslsigncode.efi");
  const ClientRun run =
      client("osslsigncode",
             QStringList{"sign", "-pkcs11module", ModuleHost::modulePath()} + extra +
                 QStringList{"-key", "pkcs11:object=release;type=private", "-certs",
                             certificateFile(kSha256), "-in", kPeImage, "-out", signedImage});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const ClientRun verify =
      tools_->run(ClientTools::installed(QStringLiteral("osslsigncode")),
                  {"verify", "-in", signedImage, "-CAfile", caFile()}, /*copy=*/false);
  EXPECT_EQ(verify.exitCode, 0) << verify.text;
  EXPECT_TRUE(verify.out.contains("Signature verification: ok")) << verify.text;
}

// Java's SunPKCS11 logs in with -storepass, finds the key by its
// certificate, and (for RSASSA-PSS) hashes through the token first; Java's
// own verifier then checks the jar.
void RealClients::jarsigner(const char* sigalg) {
  const QString config = path("sunpkcs11.cfg");
  ASSERT_TRUE(writeFile(config, QStringLiteral("name = ZARN\nlibrary = %1\nslotListIndex = 0\n")
                                    .arg(ModuleHost::modulePath())
                                    .toUtf8()));
  const QString jar = path("app.jar");
  const ClientRun pack = tools_->run(kJdk17 + QStringLiteral("jar"),
                                     {"cf", jar, "-C", dir(), "data.bin"}, /*copy=*/false);
  ASSERT_EQ(pack.exitCode, 0) << pack.text;
  const QString signedJar = path("signed.jar");
  const ClientRun run =
      tools_->run(kJdk17 + QStringLiteral("jarsigner"),
                  {"-keystore", "NONE", "-storetype", "PKCS11", "-providerClass",
                   "sun.security.pkcs11.SunPKCS11", "-providerArg", config, "-storepass",
                   QLatin1String(devdata::kBuilderPassword), "-sigalg", QLatin1String(sigalg),
                   "-signedjar", signedJar, jar, "release"},
                  /*copy=*/false);
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const ClientRun verify = tools_->run(kJdk17 + QStringLiteral("jarsigner"),
                                       {"-verify", "-verbose", signedJar}, /*copy=*/false);
  EXPECT_EQ(verify.exitCode, 0) << verify.text;
  EXPECT_TRUE(verify.out.contains("jar verified.")) << verify.text;
}

// NSS sees the token's certificates (the keys that have one).
void RealClients::nssCertutilListsCertificates() {
  const QString db = QStringLiteral("sql:") + path("nssdb");
  QDir().mkpath(path("nssdb"));
  const QString certutil = ClientTools::installed(QStringLiteral("certutil"));
  const ClientRun create =
      tools_->run(certutil, {"-N", "-d", db, "--empty-password"}, /*copy=*/false);
  ASSERT_EQ(create.exitCode, 0) << create.text;
  const ClientRun add =
      tools_->run(ClientTools::installed(QStringLiteral("modutil")),
                  {"-dbdir", db, "-add", "zarn", "-libfile", ModuleHost::modulePath(), "-force"},
                  /*copy=*/false);
  ASSERT_EQ(add.exitCode, 0) << add.text;
  ASSERT_TRUE(writeFile(path("pin.txt"), QByteArray(devdata::kBuilderPassword) + "\n"));
  const ClientRun list =
      tools_->run(certutil, {"-L", "-h", "ZARN", "-d", db, "-f", path("pin.txt")}, /*copy=*/false);
  ASSERT_EQ(list.exitCode, 0) << list.text;
  EXPECT_TRUE(list.out.contains("ZARN:release")) << list.text;
  EXPECT_TRUE(list.out.contains("ZARN:archive")) << list.text;
  EXPECT_FALSE(list.out.contains("ZARN:nightly")) << list.text;  // no certificate
  const ClientRun one = tools_->run(
      certutil, {"-L", "-h", "ZARN", "-d", db, "-f", path("pin.txt"), "-n", "ZARN:release", "-a"},
      /*copy=*/false);
  ASSERT_EQ(one.exitCode, 0) << one.text;
  const QByteArray chain = readFile(certificateFile(kSha256));
  const int end = chain.indexOf("-----END CERTIFICATE-----");
  const QByteArray first = chain.left(end).split('\n').mid(1).join("");
  EXPECT_EQ(QByteArray(one.out)
                .replace("\r", "")
                .replace("\n", "")
                .replace("-----BEGIN CERTIFICATE-----", "")
                .replace("-----END CERTIFICATE-----", ""),
            first)
      << one.text;
}

void RealClients::sbsignPeImage() {
  const QString signedImage = path("signed-sbsign.efi");
  const QString certificate = certificateFile(kSha256, false);
  const ClientRun run =
      client("sbsign", {"--engine", "pkcs11", "--key", "pkcs11:object=release;type=private",
                        "--cert", certificate, "--output", signedImage, kPeImage});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  const ClientRun verify = tools_->run(ClientTools::installed(QStringLiteral("sbverify")),
                                       {"--cert", certificate, signedImage}, /*copy=*/false);
  EXPECT_EQ(verify.exitCode, 0) << verify.text;
  EXPECT_TRUE((verify.out + verify.err).contains("Signature verification OK")) << verify.text;
}

void RealClients::pykcs11(const char* name, int signatures) {
  const QString out = path(QStringLiteral("pykcs11"));
  QDir().mkpath(out);
  const ClientRun run =
      client("python3", {QStringLiteral(ZARN_PYKCS11_CHECKS), QLatin1String(name), out});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  EXPECT_TRUE(run.out.contains(QByteArray(name) + ": ok")) << run.text;
  for (int n = 0; n < signatures; ++n) {
    const QString base = out + QStringLiteral("/%1-%2").arg(QLatin1String(name)).arg(n);
    EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", readFile(base + ".bin"),
                         readFile(base + ".sig")))
        << base.toStdString();
  }
  EXPECT_FALSE(
      QFile::exists(out + QStringLiteral("/%1-%2.sig").arg(QLatin1String(name)).arg(signatures)));
}

struct ClientCase {
  const char* name;
  QStringList needs;  // programs, or "engine", "pe-image", "PyKCS11"
  int signRequests;   // -1: the case counts them itself
  void (RealClients::*run)();
};

void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class Client : public RealClients, public ::testing::WithParamInterface<ClientCase> {
 protected:
  // The row's client, skipped when a tool it needs is missing; then the sign
  // requests the server saw.
  void runCase() {
    const ClientCase& c = GetParam();
    const QString lacking = missing(c.needs);
    if (!lacking.isEmpty()) {
      GTEST_SKIP() << "not installed: " << lacking.toStdString();
    }
    (this->*c.run)();
    if (c.signRequests >= 0) {
      EXPECT_EQ(static_cast<int>(signPosts().size()), c.signRequests);
    }
  }
};

TEST_P(Client, SignsAndTheSignatureVerifies) { runCase(); }

const QStringList kPkcs11Tool{"pkcs11-tool", "openssl"};
const QStringList kEngineTools{"openssl", "engine"};

INSTANTIATE_TEST_SUITE_P(
    Table, Client,
    ::testing::Values(
        ClientCase{"Pkcs11ToolRsaPkcsDigestInfo", kPkcs11Tool, 1, &RealClients::pkcs11ToolRsaPkcs},
        ClientCase{"Pkcs11ToolSha256RsaPkcs", kPkcs11Tool, 1,
                   &RealClients::pkcs11ToolSha256RsaPkcs},
        ClientCase{"Pkcs11ToolRsaPkcsPss", kPkcs11Tool, 1, &RealClients::pkcs11ToolPss},
        ClientCase{"Pkcs11ToolPssSalt20IsRefused", kPkcs11Tool, 0,
                   &RealClients::pkcs11ToolPssSalt20},
        ClientCase{"P11toolTestSign", {"p11tool"}, -1, &RealClients::p11toolTestSign},
        ClientCase{"OpensslEngineSha256", kEngineTools, 1, &RealClients::opensslEngineSha256},
        ClientCase{"OpensslEngineSha384", kEngineTools, 1, &RealClients::opensslEngineSha384},
        ClientCase{"OpensslEngineSha512", kEngineTools, 1, &RealClients::opensslEngineSha512},
        ClientCase{"OpensslEnginePss", kEngineTools, 1, &RealClients::opensslEnginePss},
        ClientCase{"OpensslReqSelfSignedCertificate", kEngineTools, 1,
                   &RealClients::opensslSelfSignedCertificate},
        ClientCase{"OsslsigncodePeImage",
                   {"osslsigncode", "engine", "pe-image"},
                   1,
                   &RealClients::osslsigncodePeImage},
        ClientCase{"SbsignPeImage",
                   {"sbsign", "sbverify", "engine", "pe-image"},
                   1,
                   &RealClients::sbsignPeImage},
        ClientCase{"NssCertutilListsCertificates",
                   {"certutil", "modutil"},
                   0,
                   &RealClients::nssCertutilListsCertificates},
        ClientCase{"PyKcs11SizeQuery", {"python3", "PyKCS11"}, 1, &RealClients::pykcs11SizeQuery},
        ClientCase{"PyKcs11TooSmallBuffer",
                   {"python3", "PyKCS11"},
                   1,
                   &RealClients::pykcs11TooSmallBuffer},
        ClientCase{"PyKcs11MismatchedDigestInfo",
                   {"python3", "PyKCS11"},
                   0,
                   &RealClients::pykcs11MismatchedDigestInfo},
        ClientCase{
            "PyKcs11PssParameters", {"python3", "PyKCS11"}, 0, &RealClients::pykcs11PssParameters},
        ClientCase{
            "PyKcs11TwoThreads", {"python3", "PyKCS11"}, 2, &RealClients::pykcs11TwoThreads}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// builder has neither a token nor a persisted password: the tools must log
// in, with the PIN as the password, before the token signs.
class ClientLoggingIn : public Client {
 protected:
  ClientLoggingIn() { authenticateBuilder_ = false; }
};

TEST_P(ClientLoggingIn, LogsInWithThePinAndSigns) { runCase(); }

INSTANTIATE_TEST_SUITE_P(
    Table, ClientLoggingIn,
    ::testing::Values(
        ClientCase{"OpensslEnginePinValue", kEngineTools, 1, &RealClients::opensslEnginePinValue},
        ClientCase{"OsslsigncodePass",
                   {"osslsigncode", "engine", "pe-image"},
                   1,
                   &RealClients::osslsigncodePass},
        ClientCase{"JarsignerSha256WithRsa", {"jdk17"}, 1, &RealClients::jarsignerSha256WithRsa},
        ClientCase{"JarsignerRsassaPss", {"jdk17"}, 1, &RealClients::jarsignerRsassaPss}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// GnuPG signs through gnupg-pkcs11-scd with the token's key (one with a
// certificate), as a smartcard; the detached signature is verified by gpg
// in a fresh keyring that only has the exported public key. builder has a
// persisted password here: the smartcard daemon needs no PIN.
TEST_F(RealClients, GnupgSignsThroughGnupgPkcs11Scd) {
  const QStringList needs{"gpg", "gpg-agent", "gpg-connect-agent", "gpgconf", "gnupg-pkcs11-scd"};
  const QString lacking = missing(needs);
  if (!lacking.isEmpty()) GTEST_SKIP() << "not installed: " << lacking.toStdString();
  int code = 0;
  const QByteArray client = server().configPath().toUtf8();
  ASSERT_EQ(zarn_set_persisted_pw(devdata::kBuilder, devdata::kBuilderPassword, client.constData(),
                                  &code),
            0);
  // Short folders: the agent's sockets live there.
  char signerHome[] = "/tmp/zg.XXXXXX";
  char verifierHome[] = "/tmp/zv.XXXXXX";
  ASSERT_NE(mkdtemp(signerHome), nullptr);
  ASSERT_NE(mkdtemp(verifierHome), nullptr);
  const QString signer = QLatin1String(signerHome);
  const QString verifier = QLatin1String(verifierHome);
  struct Agents {
    ClientTools& tools;
    QString signer, verifier;
    ~Agents() {
      for (const QString& home : {signer, verifier}) {
        tools.setEnv(QStringLiteral("GNUPGHOME"), home);
        tools.run(ClientTools::installed(QStringLiteral("gpgconf")), {"--kill", "all"}, false,
                  30000);
        QDir(home).removeRecursively();
      }
    }
  } agents{*tools_, signer, verifier};

  ASSERT_TRUE(writeFile(signer + QStringLiteral("/gpg-agent.conf"),
                        "scdaemon-program " +
                            ClientTools::installed(QStringLiteral("gnupg-pkcs11-scd")).toUtf8() +
                            "\n"));
  ASSERT_TRUE(writeFile(
      signer + QStringLiteral("/gnupg-pkcs11-scd.conf"),
      "providers zarn\nprovider-zarn-library " + ModuleHost::modulePath().toUtf8() + "\n"));
  tools_->setEnv(QStringLiteral("GNUPGHOME"), signer);
  const auto gpg = [&](const QStringList& args) {
    return tools_->run(ClientTools::installed(QStringLiteral("gpg")),
                       QStringList{"--batch", "--no-tty"} + args, /*copy=*/false, 60000);
  };
  const ClientRun learn = tools_->run(ClientTools::installed(QStringLiteral("gpg-connect-agent")),
                                      {"SCD LEARN", "/bye"}, /*copy=*/false, 60000);
  ASSERT_EQ(learn.exitCode, 0) << learn.text;
  const QRegularExpression pair(QStringLiteral("KEYPAIRINFO ([0-9A-F]{40}) "));
  const QRegularExpressionMatch found = pair.match(QString::fromUtf8(learn.out));
  ASSERT_TRUE(found.hasMatch()) << learn.text;
  // The agent keeps a stub of the card's key, which the key is then made from.
  const ClientRun stub = tools_->run(ClientTools::installed(QStringLiteral("gpg-connect-agent")),
                                     {"LEARN --force", "/bye"}, /*copy=*/false, 60000);
  ASSERT_EQ(stub.exitCode, 0) << stub.text;
  ASSERT_TRUE(writeFile(path("key-parameters"),
                        ("%no-protection\nKey-Type: RSA\nKey-Grip: " + found.captured(1) +
                         "\nKey-Usage: sign\nName-Real: Release\nName-Email: release@example.org\n"
                         "Expire-Date: 0\n%commit\n")
                            .toUtf8()));
  const ClientRun made = gpg({"--generate-key", path("key-parameters")});
  ASSERT_EQ(made.exitCode, 0) << made.text;
  const ClientRun signedRun = gpg({"--local-user", "release@example.org", "--detach-sign",
                                   "--output", path("data.bin.sig"), path("data.bin")});
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.text;
  const ClientRun exported =
      gpg({"--export", "--output", path("release.gpg"), "release@example.org"});
  ASSERT_EQ(exported.exitCode, 0) << exported.text;

  tools_->setEnv(QStringLiteral("GNUPGHOME"), verifier);
  const ClientRun imported = gpg({"--import", path("release.gpg")});
  ASSERT_EQ(imported.exitCode, 0) << imported.text;
  const ClientRun verified = gpg({"--verify", path("data.bin.sig"), path("data.bin")});
  EXPECT_EQ(verified.exitCode, 0) << verified.text;
  EXPECT_TRUE(verified.err.contains("Good signature")) << verified.text;
  // At least the key's self-signature and the file's signature went out.
  EXPECT_GE(static_cast<int>(signPosts().size()), 2);
}

// The peak memory of a child that runs `argv` with HOME (and so p11-kit's
// per-user modules) in `home`, in KiB; -1 when it fails. p11-kit skips
// per-user modules in a program running as root: run as root, the child
// becomes nobody.
long childMaxRssKiB(const QStringList& argv, const QString& home, const QString& config) {
  std::vector<std::string> args;
  for (const QString& arg : argv) args.push_back(arg.toStdString());
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const std::string homeValue = home.toStdString();
  const std::string configHome = homeValue + "/.config";
  const std::string configValue = config.toStdString();
  const pid_t child = fork();
  if (child == 0) {
    setenv("HOME", homeValue.c_str(), 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    if (configValue.empty()) {
      unsetenv("ZARN_PKCS11_CONFIG");
    } else {
      setenv("ZARN_PKCS11_CONFIG", configValue.c_str(), 1);
    }
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                          setresuid(65534, 65534, 65534) != 0))
      _exit(126);
    alarm(60);  // a child that hangs ends
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// A folder every user may read, for a child that runs as nobody.
QString sharedFolder(const QString& base, const QString& name) {
  const QString folder = base + QLatin1Char('/') + name;
  QDir().mkpath(folder + QStringLiteral("/.config/pkcs11/modules"));
  for (const QString& part :
       {folder, folder + QStringLiteral("/.config"), folder + QStringLiteral("/.config/pkcs11"),
        folder + QStringLiteral("/.config/pkcs11/modules")})
    chmod(part.toUtf8().constData(), 0755);
  return folder;
}

// p11-kit loads every registered module into every program that uses it:
// unconfigured, the module loads neither libzarn nor Qt. Configured, the
// same child pays for them (which shows the measure sees them).
TEST(ModuleMemory, UnconfiguredModuleAddsAtMostOneMebibyteToP11Kit) {
#ifdef ZARN_SANITIZER_PRELOAD
  GTEST_SKIP() << "the sanitizer runtimes change what every child maps";
#endif
  const QString p11kit = ClientTools::installed(QStringLiteral("p11-kit"));
  if (p11kit.isEmpty()) GTEST_SKIP() << "not installed: p11-kit";
  char base[] = "/tmp/zarn-p11mem.XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  chmod(base, 0755);
  const QString with = sharedFolder(QLatin1String(base), QStringLiteral("with"));
  const QString without = sharedFolder(QLatin1String(base), QStringLiteral("without"));
  ASSERT_TRUE(writeFile(with + QStringLiteral("/.config/pkcs11/modules/zarn.module"),
                        (QStringLiteral("module: ") + ModuleHost::modulePath() + "\n").toUtf8()));
  chmod((with + QStringLiteral("/.config/pkcs11/modules/zarn.module")).toUtf8().constData(), 0644);
  // Any readable client configuration: the module starts without a server.
  const QString client = with + QStringLiteral("/client.ini");
  const QString config = with + QStringLiteral("/module.ini");
  ASSERT_TRUE(writeFile(client, "SERVER_URL=https://127.0.0.1:9\n"));
  ASSERT_TRUE(writeFile(config, ("CLIENT_CONFIG = " + client + "\n").toUtf8()));
  for (const QString& file : {client, config}) chmod(file.toUtf8().constData(), 0644);

  const QStringList listing{p11kit, QStringLiteral("list-modules")};
  long plain = -1;
  long unconfigured = -1;
  for (int round = 0; round < 3; ++round) {  // the smallest of a few runs
    const long a = childMaxRssKiB(listing, without, QString());
    const long b = childMaxRssKiB(listing, with, QString());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    plain = plain < 0 ? a : std::min(plain, a);
    unconfigured = unconfigured < 0 ? b : std::min(unconfigured, b);
  }
  const long configured = childMaxRssKiB(listing, with, config);
  QDir(QLatin1String(base)).removeRecursively();
  EXPECT_LE(unconfigured - plain, 1024) << unconfigured << " KiB against " << plain << " KiB";
  EXPECT_GT(configured - plain, 1024)
      << configured << " KiB against " << plain << " KiB: p11-kit did not load the module";
}

}  // namespace
}  // namespace zarn::test
