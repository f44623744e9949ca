// A host that makes an OpenSSL engine the default for every method, as
// `openssl ... -engine X` and the tools built on the libp11 engine do. Such an
// engine answers for RSA key contexts by type, so key building that only
// providers can do fails in that process; the library must still build the
// returned key and verify the signature there.
#define OPENSSL_SUPPRESS_DEPRECATED  // ENGINE is what these hosts use
#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/rsa.h>

#include <string>

#include "completed_request_check.h"
#include "rsa_check.h"
#include "sign_call.h"
#include "signing_session.h"
#include "zarn.h"

namespace zarn::test {
namespace {

// An engine that takes over RSA key contexts with a copy of OpenSSL's own
// method, like libp11's engine does for everything but private-key operations.
class DefaultRsaEngine {
 public:
  DefaultRsaEngine() {
    method_ = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    engine_ = ENGINE_new();
    if (method_ == nullptr || engine_ == nullptr) return;
    EVP_PKEY_meth_copy(method_, EVP_PKEY_meth_find(EVP_PKEY_RSA));
    instance_ = this;
    installed_ = ENGINE_set_id(engine_, "zarn-test-default") == 1 &&
                 ENGINE_set_name(engine_, "default for all methods") == 1 &&
                 ENGINE_set_pkey_meths(engine_, &DefaultRsaEngine::methods) == 1 &&
                 ENGINE_set_RSA(engine_, RSA_get_default_method()) == 1 &&
                 ENGINE_init(engine_) == 1 && ENGINE_set_default(engine_, ENGINE_METHOD_ALL) == 1;
  }
  ~DefaultRsaEngine() {
    if (engine_ != nullptr) {
      ENGINE_unregister_pkey_meths(engine_);
      ENGINE_unregister_RSA(engine_);
      if (installed_) ENGINE_finish(engine_);
      ENGINE_free(engine_);
    }
    instance_ = nullptr;
    // Unregistered and freed above, the engine hands the method out no more.
    EVP_PKEY_meth_free(method_);
  }
  DefaultRsaEngine(const DefaultRsaEngine&) = delete;
  DefaultRsaEngine& operator=(const DefaultRsaEngine&) = delete;

  bool installed() const { return installed_; }

 private:
  static int methods(ENGINE* /*engine*/, EVP_PKEY_METHOD** method, const int** nids, int nid) {
    static const int kNids[] = {EVP_PKEY_RSA};
    if (method == nullptr) {
      *nids = kNids;
      return 1;
    }
    *method = nid == EVP_PKEY_RSA && instance_ != nullptr ? instance_->method_ : nullptr;
    return *method != nullptr ? 1 : 0;
  }

  static inline DefaultRsaEngine* instance_ = nullptr;
  ENGINE* engine_ = nullptr;
  EVP_PKEY_METHOD* method_ = nullptr;
  bool installed_ = false;
};

// Installed once and kept until the process ends, as such a host does; the
// method is freed with it, after the last call.
DefaultRsaEngine& processEngine() {
  static DefaultRsaEngine engine;
  return engine;
}

struct EngineCase {
  const char* label;
  devdata::SignOp operation;
  const char* mechanism;
  const char* digestName;
  RsaPadding padding;
  bool digestGiven;  // zarn_sign_digest, otherwise zarn_sign_binary
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.label; }

class EngineDefaultHost : public SigningSession, public ::testing::WithParamInterface<EngineCase> {
 protected:
  void SetUp() override {
    SigningSession::SetUp();
    ASSERT_TRUE(processEngine().installed());
    // Proof that this process is one where provider-only key building fails.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(EVP_PKEY_fromdata_init(ctx), 1);
    EVP_PKEY_CTX_free(ctx);
  }
};

TEST_P(EngineDefaultHost, SignaturesAreVerifiedAndHandedOut) {
  const EngineCase& c = GetParam();
  const QByteArray data = releaseImage();
  const SignInput input{c.operation.guid, c.mechanism, c.digestName, data, "image.bin", 4096};

  const SignOutcome outcome = c.digestGiven
                                  ? signDigestC(config(), input, digestOf(c.digestName, data))
                                  : signBinaryC(config(), input);

  EXPECT_EQ(outcome.status, 0) << zarn_last_error();
  EXPECT_EQ(outcome.code, ZARN_CODE_SIGNED_SYNCHRONOUSLY) << std::hex << outcome.code;
  ASSERT_TRUE(outcome.handedOut);
  expectServedKeyAndValidSignature(outcome, c.padding, c.digestName, data);
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, EngineDefaultHost,
    ::testing::Values(EngineCase{"DigestSha256", devdata::kSha256, "RSA_PKCS", "SHA256",
                                 RsaPadding::Pkcs1v15, true},
                      EngineCase{"DigestSha512", devdata::kSha512, "RSA_PKCS", "SHA512",
                                 RsaPadding::Pkcs1v15, true},
                      EngineCase{"DigestPss", devdata::kSha256, "RSA_PKCS_PSS", "SHA256",
                                 RsaPadding::Pss, true},
                      EngineCase{"DataSha384", devdata::kSha384, "RSA_PKCS", "SHA384",
                                 RsaPadding::Pkcs1v15, false},
                      EngineCase{"Rsa3072Pss", devdata::kRsa3072, "RSA_PKCS_PSS", "SHA256",
                                 RsaPadding::Pss, false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace zarn::test
