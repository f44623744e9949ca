// The provider under OpenSSL's own programs and the kernel's sign-file, as
// child processes against the stand-in server, on the module's
// configuration. Every signature is checked apart from the provider: with
// the server's public key, or by the program that verifies the format
// (openssl verify, cms -verify) against a certificate of that key.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/store.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QtEndian>
#include <memory>
#include <string>

#include "client_tool.h"
#include "pkcs11_session.h"

namespace zarn::test {
namespace {

using devdata::kSha256;
using devdata::kSha384;
using devdata::kSha512;

// Runs real signing tools as child processes with the provider loaded, then checks what they wrote
// by other means. The fixture writes a configuration with three keys, passes its path to the tools
// through their environment and clears the server's list of requests. A test then runs a tool,
// verifies its output with verifies() or plainOpenssl(), and often counts signPosts(), which shows
// that a signature costs one request and a refusal none. The fork test differs: it loads the
// provider into the test process itself.
const QString kSignFile = QStringLiteral("/usr/lib/linux-kbuild-6.1/scripts/sign-file");
// These 28 bytes end a signed module. The test finds the other appended parts by counting back
// from them.
const QByteArray kModuleTrailer = "~Module signature appended~\n";

// False for a short write as well as a failed open. The file is closed on return, so a child
// process started afterwards reads all of it.
bool writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(content) == content.size();
}

// A file that is missing reads as empty, so a signature that was never written shows up as one
// that does not verify.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The label goes in as it is, so it must need no percent escape: "release" gives
// pkcs11:object=release;type=private.
QString uriFor(const char* label) {
  return QStringLiteral("pkcs11:object=%1;type=private").arg(QLatin1String(label));
}

class ProviderClients : public Pkcs11Session {
 protected:
  void SetUp() override {
    Pkcs11Session::SetUp();
    // A fatal failure in the base class only returns from its own SetUp(), so without this check
    // the lines below would run on a session that is not set up.
    if (HasFatalFailure()) return;
    tools_ = std::make_unique<ClientTools>(path(QStringLiteral("bin")));
    // Each key is described in a different way: by GUID with a certificate file, by GUID with a
    // fetched key, and by search. The tests pick a key by its label, so renaming one here breaks
    // them.
    config_ =
        writeModuleConfig(keyByGuid(QStringLiteral("release"), kSha256, certificateFile(kSha256)) +
                          keyByGuidWithFetchedKey(QStringLiteral("nightly"), kSha384) +
                          keyBySearch(QStringLiteral("archive"), kSha512));
    tools_->setEnv(QStringLiteral("ZARN_PKCS11_CONFIG"), config_);
    // `-provider zarn` finds the built zarn.so there.
    tools_->setEnv(QStringLiteral("OPENSSL_MODULES"),
                   QFileInfo(QStringLiteral(ZARN_PROVIDER)).path());
    QByteArray data;
    // The bytes run 5, 16, 27 and so on. As 11 is odd, they go through all 256 values before
    // repeating, NUL and line ends included, so a tool that treated the data as text would give a
    // wrong digest.
    for (int i = 0; i < 5000; ++i) data.append(static_cast<char>(i * 11 + 5));
    ASSERT_TRUE(writeFile(path(QStringLiteral("data.bin")), data));
    // Whatever the set-up asked of the server is forgotten, so the counts in the tests cover only
    // their own calls.
    server().clearRequests();
  }

  QString path(const QString& name) const { return dir() + QLatin1Char('/') + name; }
  QByteArray data() const { return readFile(path(QStringLiteral("data.bin"))); }

  // openssl with the provider (and the default one for everything else),
  // run from a copy beside the test's files.
  ClientRun openssl(const QString& command, const QStringList& args) {
    // The default provider must be named too: once a provider is loaded explicitly, OpenSSL no
    // longer loads the default one by itself. The options come after the command because they
    // belong to it.
    return tools_->run(ClientTools::installed(QStringLiteral("openssl")),
                       QStringList{command, QStringLiteral("-provider"), QStringLiteral("zarn"),
                                   QStringLiteral("-provider"), QStringLiteral("default")} +
                           args);
  }
  // The system's openssl alone, for the independent checks.
  ClientRun plainOpenssl(const QStringList& args) {
    // The environment is that of the other runs, but the variables SetUp() sets only say where
    // things are. Without a -provider option they load nothing.
    return tools_->run(ClientTools::installed(QStringLiteral("openssl")), args, /*copy=*/false);
  }

  // The two streams are joined because the commands differ in where they print their verdict. The
  // text is checked besides the exit code, so a run that ended well without verifying anything
  // does not pass.
  void expectChecks(const ClientRun& check, const char* expected) {
    EXPECT_EQ(check.exitCode, 0) << check.text;
    EXPECT_TRUE((check.out + check.err).contains(expected)) << check.text;
  }

  // An openssl.cnf that makes the provider answer to `name`, with the
  // configuration given as its parameter rather than by the environment;
  // `activate`: loaded by OPENSSL_init in every program that reads it.
  QString opensslConfig(const QString& name, bool activate = false) {
    const QString file = path(QStringLiteral("openssl-%1.cnf").arg(name));
    // The default provider is activated here because a configuration that activates another one
    // would otherwise leave it out. Without `activate`, the section only tells OpenSSL where the
    // module is and what its parameters are, and a program has to load it by `name`.
    const QString text = QStringLiteral(
                             "openssl_conf = openssl_init\n"
                             "[openssl_init]\nproviders = provider_sect\n"
                             "[provider_sect]\ndefault = default_sect\n%1 = zarn_sect\n"
                             "[default_sect]\nactivate = 1\n"
                             "[zarn_sect]\nmodule = %2\nconfig = %3\n%4")
                             .arg(name, QStringLiteral(ZARN_PROVIDER), config_,
                                  activate ? QStringLiteral("activate = 1\n") : QString());
    // Not ASSERT_TRUE, which needs a function that returns void.
    EXPECT_TRUE(writeFile(file, text.toUtf8()));
    return file;
  }

  std::unique_ptr<ClientTools> tools_;
  QString config_;
};

// --- digests and messages ---------------------------------------------------

TEST_F(ProviderClients, PkeyutlSignsSha256DigestsWithBothPaddings) {
  // pkeyutl signs the digest it is handed and does not hash its input, hence a file with the
  // digest rather than the data.
  ASSERT_TRUE(writeFile(path(QStringLiteral("hash.bin")), digestOf("SHA256", data())));
  const ClientRun pkcs1 = openssl(
      QStringLiteral("pkeyutl"), {"-sign", "-inkey", uriFor("release"), "-pkeyopt", "digest:sha256",
                                  "-in", path("hash.bin"), "-out", path("pkcs1.sig")});
  ASSERT_EQ(pkcs1.exitCode, 0) << pkcs1.text;
  // The check hashes the data itself, so it would fail if the provider had hashed the digest a
  // second time.
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", data(), readFile(path("pkcs1.sig"))));

  const ClientRun pss =
      openssl(QStringLiteral("pkeyutl"),
              {"-sign", "-inkey", QStringLiteral("zarn:ZARN/release"), "-pkeyopt", "digest:sha256",
               "-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:32", "-in",
               path("hash.bin"), "-out", path("pss.sig")});
  ASSERT_EQ(pss.exitCode, 0) << pss.text;
  EXPECT_TRUE(verifies(kSha256, Padding::Pss, "SHA256", data(), readFile(path("pss.sig"))));
  // pkeyutl first asks how long the signature will be and then for the signature. Two posts for
  // two signatures show that the question about the length stays local.
  EXPECT_EQ(signPosts().size(), 2u);
}

// Without a digest set, PKCS#1 v1.5 signs the DigestInfo it is given.
TEST_F(ProviderClients, PkeyutlSignsADigestInfo) {
  // (pkeyutl takes at most 64 bytes here: a SHA-256 DigestInfo has 51.)
  ASSERT_TRUE(writeFile(path("info.bin"), digestInfo("SHA256", digestOf("SHA256", data()))));
  const ClientRun run = openssl(
      QStringLiteral("pkeyutl"),
      {"-sign", "-inkey", uriFor("release"), "-in", path("info.bin"), "-out", path("info.sig")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  // A DigestInfo is just what PKCS#1 v1.5 pads, so the result has to verify as an ordinary SHA-256
  // signature over the data.
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", data(), readFile(path("info.sig"))));
}

TEST_F(ProviderClients, DgstHashesLocallyAndSigns) {
  // The id of a zarn: URI is the sign operation's GUID.
  const QString byId = QStringLiteral("zarn:ZARN/id=%1").arg(QLatin1String(kSha512.guid));
  const ClientRun sha512 = openssl(QStringLiteral("dgst"), {"-sha512", "-sign", byId, "-out",
                                                            path("sha512.sig"), path("data.bin")});
  ASSERT_EQ(sha512.exitCode, 0) << sha512.text;
  EXPECT_TRUE(verifies(kSha512, Padding::Pkcs1v15, "SHA512", data(), readFile(path("sha512.sig"))));

  const ClientRun pss =
      openssl(QStringLiteral("dgst"),
              {"-sha256", "-sign", uriFor("release"), "-sigopt", "rsa_padding_mode:pss", "-sigopt",
               "rsa_pss_saltlen:32", "-out", path("pss.sig"), path("data.bin")});
  ASSERT_EQ(pss.exitCode, 0) << pss.text;
  EXPECT_TRUE(verifies(kSha256, Padding::Pss, "SHA256", data(), readFile(path("pss.sig"))));
  // Only the digests went to the server.
  const auto posts = signPosts();
  // The count must hold before posts[0] is read. The 40 base64 characters looked for below are the
  // first 30 bytes of the data.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_FALSE(posts[0].body.contains(data().toBase64().left(40)));
}

// The catalogue's tokens: a URI's token chooses whose keys are searched.
TEST_F(ProviderClients, TheUrisTokenChoosesAmongTokens) {
  // A key belongs to the token section above it, so alpha is in first and beta in second.
  const QString config =
      writeModuleConfig(QStringLiteral("[token:first]\n\n") +
                        keyByGuid(QStringLiteral("alpha"), kSha256, certificateFile(kSha256)) +
                        QStringLiteral("[token:second]\n\n") +
                        keyByGuidWithFetchedKey(QStringLiteral("beta"), kSha512));
  // Replaces the path from SetUp() for this test alone, as the fixture makes new tools for each
  // test.
  tools_->setEnv(QStringLiteral("ZARN_PKCS11_CONFIG"), config);
  const ClientRun second =
      openssl(QStringLiteral("dgst"), {"-sha512", "-sign", "pkcs11:token=second;object=beta",
                                       "-out", path("second.sig"), path("data.bin")});
  ASSERT_EQ(second.exitCode, 0) << second.text;
  EXPECT_TRUE(verifies(kSha512, Padding::Pkcs1v15, "SHA512", data(), readFile(path("second.sig"))));
  const ClientRun first = openssl(
      QStringLiteral("dgst"),
      {"-sha256", "-sign", "zarn:first/alpha", "-out", path("first.sig"), path("data.bin")});
  ASSERT_EQ(first.exitCode, 0) << first.text;
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", data(), readFile(path("first.sig"))));
  // beta exists, but under the other token: the search must not go on to second once the URI has
  // said first.
  const ClientRun wrong =
      openssl(QStringLiteral("dgst"),
              {"-sha512", "-sign", "zarn:first/beta", "-out", path("wrong.sig"), path("data.bin")});
  EXPECT_NE(wrong.exitCode, 0) << wrong.text;
  EXPECT_TRUE(wrong.err.contains("no key has token \"first\", label \"beta\"")) << wrong.text;
  // The two signatures that worked; the key that was not found cost no post.
  EXPECT_EQ(signPosts().size(), 2u);
}

// --- certificates and CMS ---------------------------------------------------

// A CA key and a requester's key, both the service's: a self-signed CA
// certificate, a request, and the certificate the CA key issues for it.
TEST_F(ProviderClients, ReqAndX509IssueCertificatesWithTheKeys) {
  const QString ca = path("ca-self.pem");
  const ClientRun self =
      openssl(QStringLiteral("req"), {"-new", "-x509", "-key", uriFor("release"), "-sha256",
                                      "-days", "2", "-subj", "/CN=release CA", "-out", ca});
  ASSERT_EQ(self.exitCode, 0) << self.text;
  // The certificate is self-signed, so it is given both as the trusted CA and as the one to
  // verify.
  expectChecks(plainOpenssl({"verify", "-CAfile", ca, ca}), ": OK");

  const ClientRun csr =
      openssl(QStringLiteral("req"), {"-new", "-key", QStringLiteral("zarn:nightly"), "-sha384",
                                      "-subj", "/CN=nightly", "-out", path("nightly.csr")});
  ASSERT_EQ(csr.exitCode, 0) << csr.text;
  expectChecks(plainOpenssl({"req", "-verify", "-noout", "-in", path("nightly.csr")}), "verify OK");

  // release signs with SHA-512 here and with SHA-256 above: the digest comes from the command, not
  // from the key.
  const ClientRun issue =
      openssl(QStringLiteral("x509"),
              {"-req", "-in", path("nightly.csr"), "-CA", ca, "-CAkey", uriFor("release"),
               "-set_serial", "7", "-days", "1", "-sha512", "-out", path("nightly.pem")});
  ASSERT_EQ(issue.exitCode, 0) << issue.text;
  expectChecks(plainOpenssl({"verify", "-CAfile", ca, path("nightly.pem")}), ": OK");
  // The certificate holds the requester's key: the server's key of nightly.
  const ClientRun key = plainOpenssl({"x509", "-in", path("nightly.pem"), "-noout", "-pubkey"});
  // The server's key is a bare PKCS#1 RSAPublicKey in DER. `rsa -pubout` turns it into the PEM
  // form that `x509 -pubkey` prints, so the two outputs can be compared as text.
  const ClientRun expected =
      plainOpenssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-pubout", "-in", [this] {
                      // Runs while the arguments are being built, so the file is there before
                      // openssl starts.
                      const QString file = path("nightly-rsa.der");
                      writeFile(file, publicKeyDer(kSha384));
                      return file;
                    }()});
  EXPECT_EQ(key.out, expected.out) << key.text << expected.text;
  // One each for the CA certificate, the request and the issued certificate.
  EXPECT_EQ(signPosts().size(), 3u);
}

TEST_F(ProviderClients, ReqMakesARsaPssCertificate) {
  const QString cert = path("pss.pem");
  const ClientRun run = openssl(
      QStringLiteral("req"),
      {"-new", "-x509", "-key", uriFor("release"), "-sha256", "-sigopt", "rsa_padding_mode:pss",
       "-sigopt", "rsa_pss_saltlen:32", "-days", "1", "-subj", "/CN=pss", "-out", cert});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  expectChecks(plainOpenssl({"verify", "-CAfile", cert, cert}), ": OK");
  // A certificate signed with PKCS#1 v1.5 would pass the verification above too, so the text has
  // to show the padding. The salt is printed in hex: 0x20 is 32.
  const ClientRun text = plainOpenssl({"x509", "-in", cert, "-noout", "-text"});
  EXPECT_TRUE(text.out.contains("rsassaPss")) << text.text;
  EXPECT_TRUE(text.out.contains("Salt Length: 0x20")) << text.text;
}

TEST_F(ProviderClients, CmsSignsWithTheKeysCertificate) {
  ASSERT_TRUE(writeFile(path("message.txt"), "release notes\n"));
  const QString certificate = certificateFile(kSha256, false);
  const ClientRun run =
      openssl(QStringLiteral("cms"),
              {"-sign", "-binary", "-signer", certificate, "-inkey", uriFor("release"), "-in",
               path("message.txt"), "-outform", "DER", "-out", path("message.p7s")});
  ASSERT_EQ(run.exitCode, 0) << run.text;
  // The signature is detached, so the message is supplied again with -content. -binary on both
  // sides keeps its line end from being rewritten, which would change the digest, and -purpose any
  // lifts the demand for a mail certificate.
  expectChecks(plainOpenssl({"cms", "-verify", "-binary", "-inform", "DER", "-in",
                             path("message.p7s"), "-content", path("message.txt"), "-CAfile",
                             caFile(), "-purpose", "any", "-out", path("verified.txt")}),
               "Verification successful");
  EXPECT_EQ(signPosts().size(), 1u);
}

// --- sign-file --------------------------------------------------------------

// sign-file loads a provider by the name pkcs11 and the key by a pkcs11:
// URI; the openssl.cnf of the README makes this provider answer to it.
TEST_F(ProviderClients, SignFileSignsAKernelModule) {
  if (!QFile::exists(kSignFile)) GTEST_SKIP() << "not installed: linux-kbuild-6.1";
  // The literal is split because \x takes as many hex digits as follow, and the E of ELF is one.
  QByteArray module(
      "\x7f"
      "ELF a small module");
  for (int i = 0; i < 300; ++i) module.append(static_cast<char>(i * 13));
  const QString file = path("small.ko");
  ASSERT_TRUE(writeFile(file, module));
  // The section does not activate the provider, so sign-file loads it by name, while the openssl
  // runs below, which read the same file, work without it.
  tools_->setEnv(QStringLiteral("OPENSSL_CONF"), opensslConfig(QStringLiteral("pkcs11")));
  // Takes away the path SetUp() gave, so the configuration can only come from the parameter in
  // openssl.cnf.
  tools_->setEnv(QStringLiteral("ZARN_PKCS11_CONFIG"), QString());
  // No destination is named, so sign-file rewrites the module in place. The unsigned bytes stay in
  // `module` for the comparison.
  const ClientRun run =
      tools_->run(kSignFile, {"sha256", uriFor("release"), certificateFile(kSha256, false), file});
  ASSERT_EQ(run.exitCode, 0) << run.text;

  // module | PKCS#7 | struct module_signature (12 bytes) | trailer
  const QByteArray signedModule = readFile(file);
  ASSERT_TRUE(signedModule.endsWith(kModuleTrailer));
  // Worked out from the end: the module has 319 bytes, so with a signature of n bytes the file has
  // 319 + n + 12 + 28, and this gives 319 + n.
  const int infoAt = signedModule.size() - kModuleTrailer.size() - 12;
  // Makes sure that something lies between the module and the structure before the raw reads
  // below, which take byte 2 and bytes 8 to 11.
  ASSERT_GT(infoAt, module.size());
  const auto* info = reinterpret_cast<const uchar*>(signedModule.constData() + infoAt);
  EXPECT_EQ(info[2], 2) << "id_type PKEY_ID_PKCS7";
  const int signatureSize = static_cast<int>(qFromBigEndian<quint32>(info + 8));
  // The signature must fill the gap exactly: it starts where the module ends and stops where the
  // structure begins.
  ASSERT_EQ(infoAt - signatureSize, module.size());
  EXPECT_EQ(signedModule.left(module.size()), module);
  ASSERT_TRUE(writeFile(path("small.p7"), signedModule.mid(module.size(), signatureSize)));
  ASSERT_TRUE(writeFile(path("small.body"), module));
  // sign-file leaves the signer's certificate out of the PKCS#7, so the verifier is given it with
  // -certfile.
  expectChecks(
      plainOpenssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", path("small.p7"),
                    "-content", path("small.body"), "-certfile", certificateFile(kSha256, false),
                    "-CAfile", caFile(), "-purpose", "any", "-out", path("small.out")}),
      "Verification successful");
  EXPECT_EQ(signPosts().size(), 1u);
}

// --- what is refused, and how -----------------------------------------------

struct Refusal {
  // Becomes part of the test's name in gtest, so it may hold only letters and digits and must
  // differ from row to row.
  const char* name;
  QStringList args;    // of pkeyutl -sign, after the provider options
  const char* reason;  // the provider's reason on the error queue
  const char* detail;
};

// gtest looks this up in the namespace of the type. Without it, a failed row would be printed as
// raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// The fixture is already a ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ProviderRefuses : public ProviderClients, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ProviderRefuses, WithAClearErrorAndNoRequest) {
  ASSERT_TRUE(writeFile(path("hash.bin"), digestOf("SHA256", data())));
  // The input is a SHA-256 digest in every row, also where the row asks for SHA384 or SHA1: the
  // expected text shows that the digest's name is refused, not the length of the input.
  QStringList args{"-sign", "-in", path("hash.bin"), "-out", path("refused.sig")};
  const ClientRun run = openssl(QStringLiteral("pkeyutl"), args + GetParam().args);
  EXPECT_NE(run.exitCode, 0) << run.text;
  EXPECT_TRUE(run.err.contains(GetParam().reason)) << run.text;
  EXPECT_TRUE(run.err.contains(GetParam().detail)) << run.text;
  // The size of a missing file is 0, so this holds whether pkeyutl left an empty file or none.
  EXPECT_FALSE(QFileInfo(path("refused.sig")).size() > 0);
  EXPECT_TRUE(signPosts().empty());
}

// The texts are matched as fragments, so the first row may stop after "release" although the
// configuration has more keys. The PSS rows part the two causes: the first has the right digest
// and a salt of 20, the second has a digest that is refused whatever the salt.
INSTANTIATE_TEST_SUITE_P(
    Table, ProviderRefuses,
    ::testing::Values(
        Refusal{"MissingKey",
                {"-inkey", "pkcs11:object=nosuch;type=private"},
                "no such key",
                "no key has label \"nosuch\"; the keys are \"release\""},
        Refusal{"MissingToken",
                {"-inkey", "pkcs11:token=OTHER;object=release"},
                "no such key",
                "no key has token \"OTHER\", label \"release\""},
        Refusal{"MissingId",
                {"-inkey", "zarn:ZARN/id=00112233445566778899aabbccddeeff"},
                "no such key",
                "id 00112233445566778899aabbccddeeff"},
        Refusal{"UnsupportedUriAttribute",
                {"-inkey", "pkcs11:object=release;serial=42"},
                "bad key URI",
                "the attribute serial is not supported (token, object, id and type are)"},
        Refusal{"PssSalt20",
                {"-inkey", uriFor("release"), "-pkeyopt", "digest:sha256", "-pkeyopt",
                 "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:20"},
                "signature parameters not supported",
                "SHA256, MGF1 with SHA256 and a salt of 32 bytes only"},
        Refusal{"PssSha384",
                {"-inkey", uriFor("nightly"), "-pkeyopt", "digest:sha384", "-pkeyopt",
                 "rsa_padding_mode:pss"},
                "signature parameters not supported",
                "RSA-PSS with digest SHA384"},
        Refusal{"Sha1",
                {"-inkey", uriFor("release"), "-pkeyopt", "digest:sha1"},
                "signature parameters not supported",
                "the digest sha1 is not supported: the service signs SHA256, SHA384 and SHA512"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A failed signature names the library's cause on the error queue.
TEST_F(ProviderClients, AFailedSignatureCarriesTheLibrarysCause) {
  // The post itself is answered. The failure comes afterwards, when the library verifies the
  // signature it received, and so the error carries the library's own code.
  server().faultOn("POST", "P1", QJsonObject{{"kind", "foreign_signature"}});
  const ClientRun run =
      openssl(QStringLiteral("dgst"),
              {"-sha256", "-sign", uriFor("release"), "-out", path("bad.sig"), path("data.bin")});
  EXPECT_NE(run.exitCode, 0) << run.text;
  EXPECT_TRUE(run.err.contains("the signing service failed")) << run.text;
  EXPECT_TRUE(run.err.contains("key \"release\"")) << run.text;
  // The library's code and cause, as zarn_last_error() gave it.
  EXPECT_TRUE(run.err.contains("0x00010012 Signature verification failed")) << run.text;
}

// In a host's own process: a child forked after a signature signs too
// (the provider's locks are taken over the fork, and the catalogue and the
// library are fork-aware).
TEST_F(ProviderClients, AForkedChildSignsInAHostProcess) {
  // The provider runs in this process, which the environment of the tools does not reach. The
  // variable has to be set before the provider is loaded.
  ScopedEnv catalogue("ZARN_PKCS11_CONFIG", config_.toUtf8());
  // A context of its own keeps the provider out of the default context, which other code in this
  // process may use.
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  ASSERT_NE(ctx, nullptr);
  OSSL_PROVIDER* zarn = OSSL_PROVIDER_load(ctx, ZARN_PROVIDER);
  // Needed for all that the signing provider does not offer: a context with a provider loaded by
  // hand does not load the default one by itself.
  OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(ctx, "default");
  ASSERT_NE(zarn, nullptr);
  ASSERT_NE(fallback, nullptr);
  OSSL_STORE_CTX* store = OSSL_STORE_open_ex("pkcs11:object=release;type=private", ctx, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(store, nullptr);
  OSSL_STORE_INFO* info = OSSL_STORE_load(store);
  // get1 takes a reference of its own, so the key outlives the info and the store, which are
  // released at once.
  EVP_PKEY* key = info != nullptr ? OSSL_STORE_INFO_get1_PKEY(info) : nullptr;
  OSSL_STORE_INFO_free(info);
  OSSL_STORE_close(store);
  ASSERT_NE(key, nullptr);
  const QByteArray message = data();
  // Parent and child run the same code on the same key and context, but with a new digest context
  // per call, so no half-finished operation is carried over the fork.
  auto sign = [&](QByteArray& signature) {
    signature.resize(EVP_PKEY_get_size(key));
    std::size_t length = static_cast<std::size_t>(signature.size());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    const bool ok = EVP_DigestSignInit_ex(md, nullptr, "SHA256", ctx, nullptr, key, nullptr) == 1 &&
                    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(signature.data()), &length,
                                   reinterpret_cast<const unsigned char*>(message.constData()),
                                   static_cast<std::size_t>(message.size())) == 1;
    EVP_MD_CTX_free(md);
    return ok;
  };
  QByteArray parent;
  // Signing before the fork matters: the child then inherits a provider that has already been
  // used, not one that would start afresh.
  ASSERT_TRUE(sign(parent));
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", message, parent));

  const QByteArray childFile = path("child.sig").toUtf8();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // gtest's checks would not reach the parent from here, so the child reports through its exit
  // status and a file. _exit() also keeps it from running the parent's exit handlers or the
  // remaining tests.
  if (child == 0) {
    alarm(60);  // a child that hangs ends here
    QByteArray signature;
    const bool ok = sign(signature);
    QFile out(QString::fromUtf8(childFile));
    const bool written =
        ok && out.open(QIODevice::WriteOnly) && out.write(signature) == signature.size();
    out.close();  // _exit() runs no destructor
    _exit(written ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child stopped by the alarm was ended by a signal, so WIFEXITED is false and the test fails
  // rather than waiting on.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(verifies(kSha256, Padding::Pkcs1v15, "SHA256", message, readFile(path("child.sig"))));
  // Released in the reverse order of use: the key before the provider that made it, and the
  // context last.
  EVP_PKEY_free(key);
  OSSL_PROVIDER_unload(fallback);
  OSSL_PROVIDER_unload(zarn);
  OSSL_LIB_CTX_free(ctx);
}

// builder, the default account, has no token and no persisted password.
class ProviderWithoutLogin : public ProviderClients {
 protected:
  // Set in the constructor because gtest runs that before SetUp(), where the session is prepared.
  ProviderWithoutLogin() { authenticateBuilder_ = false; }
};

TEST_F(ProviderWithoutLogin, ASignatureSaysTheAccountMustLogIn) {
  const ClientRun run =
      openssl(QStringLiteral("dgst"),
              {"-sha256", "-sign", uriFor("release"), "-out", path("none.sig"), path("data.bin")});
  EXPECT_NE(run.exitCode, 0) << run.text;
  EXPECT_TRUE(run.err.contains("the account must log in first")) << run.text;
}

// Loading the provider, by name or from openssl.cnf at OPENSSL_init, and
// listing what it offers asks the server nothing.
TEST_F(ProviderClients, LoadingReachesNoServer) {
  const QStringList list{"-providers", "-store-loaders", "-signature-algorithms"};
  const ClientRun byName = openssl(QStringLiteral("list"), list);
  ASSERT_EQ(byName.exitCode, 0) << byName.text;
  EXPECT_TRUE(byName.out.contains("ZARN signing service provider")) << byName.text;
  EXPECT_TRUE(byName.out.contains("pkcs11")) << byName.text;

  // The second run passes no -provider option, so the provider can be in its output only through
  // the `activate` line of this file.
  tools_->setEnv(QStringLiteral("OPENSSL_CONF"), opensslConfig(QStringLiteral("zarn"), true));
  const ClientRun byConfig =
      tools_->run(ClientTools::installed(QStringLiteral("openssl")), QStringList{"list"} + list);
  ASSERT_EQ(byConfig.exitCode, 0) << byConfig.text;
  EXPECT_TRUE(byConfig.out.contains("ZARN signing service provider")) << byConfig.text;
  // Looks at requests of every kind, not just signatures, and covers both runs above.
  EXPECT_TRUE(server().requests().empty());
}

}  // namespace
}  // namespace zarn::test
