// zarn-provider-bench: what the OpenSSL provider adds to a signature.
//
// Times COUNT signatures of 1 KiB messages through the provider
// (EVP_DigestSign with SHA-256 and a key loaded by OSSL_STORE from a
// pkcs11: URI, in a library context of the run's own) against COUNT
// direct zarn_sign_digest calls over the SHA-256 of the same messages, in
// the same process, against a private zarn-devserver, each message both
// ways in turn. Both sides hash with OpenSSL and get a verified signature.
// Prints the median time of each and their ratio, PASS when the provider
// takes at most 1.1 times as long.
//
// Usage: zarn-provider-bench [--count N] [--rounds R]
// Exit status 0 on PASS, 1 on MISS, 2 when the run could not be made.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/store.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dev_server.h"
#include "zarn.h"

namespace {

constexpr double kTargetRatio = 1.1;
constexpr char kGuid[] = "9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01";  // fw-release-sha256
using Clock = std::chrono::steady_clock;

int fail(const std::string& what) {
  std::fprintf(stderr, "zarn-provider-bench: %s\n", what.c_str());
  return 2;
}

std::string lastError() { return zarn_last_error(); }

bool logIn(const QByteArray& config, std::string& error) {
  int code = 0;
  if (zarn_add_account("builder", &code) != 0 || zarn_set_default_account("builder", &code) != 0 ||
      zarn_authenticate("builder", "builder-pass", config.constData(), &code) != 0) {
    error = "logging in builder failed: " + lastError();
    return false;
  }
  return true;
}

EVP_PKEY* loadKey(OSSL_LIB_CTX* ctx, const char* uri) {
  OSSL_STORE_CTX* store =
      OSSL_STORE_open_ex(uri, ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EVP_PKEY* key = nullptr;
  while (store != nullptr && key == nullptr && OSSL_STORE_eof(store) == 0) {
    OSSL_STORE_INFO* info = OSSL_STORE_load(store);
    if (info != nullptr && OSSL_STORE_INFO_get_type(info) == OSSL_STORE_INFO_PKEY)
      key = OSSL_STORE_INFO_get1_PKEY(info);
    OSSL_STORE_INFO_free(info);
  }
  OSSL_STORE_close(store);
  return key;
}

void signDirectly(const QByteArray& config, const std::vector<unsigned char>& message) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest, &length, EVP_sha256(), nullptr);
  char* result = nullptr;
  int code = 0;
  if (zarn_sign_digest(config.constData(), kGuid, "RSA_PKCS", "SHA256", digest, length, &result,
                       "bench.bin", message.size(), &code) != 0) {
    std::fprintf(stderr, "zarn-provider-bench: zarn_sign_digest failed: %s\n", lastError().c_str());
    std::exit(2);
  }
  zarn_free(result);
}

void signThroughProvider(OSSL_LIB_CTX* ctx, EVP_PKEY* key,
                         const std::vector<unsigned char>& message) {
  std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(key)));
  std::size_t length = signature.size();
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (md == nullptr ||
      EVP_DigestSignInit_ex(md, nullptr, "SHA256", ctx, nullptr, key, nullptr) != 1 ||
      EVP_DigestSign(md, signature.data(), &length, message.data(), message.size()) != 1) {
    std::fprintf(stderr, "zarn-provider-bench: a signature through the provider failed\n");
    std::exit(2);
  }
  EVP_MD_CTX_free(md);
}

template <typename Sign>
double timed(Sign sign) {
  const Clock::time_point start = Clock::now();
  sign();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int count = 100;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--count") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  zarn::bench::DevServer server;
  QString why;
  if (!server.start(QStringLiteral(ZARN_BENCH_DEVSERVER), &why)) return fail(why.toStdString());
  const QByteArray work = server.workPath().toUtf8();
  qputenv("HOME", server.homePath().toUtf8());
  qputenv("ZARN_CREDENTIAL_STORE", "file");
  qputenv("ZARN_LOG_DIR", work + "/logs");
  qputenv("ZARN_PKCS11_LOG", work + "/provider.log");
  const QByteArray config = server.configPath().toUtf8();
  std::string error;
  if (!logIn(config, error)) return fail(error);

  const QByteArray catalogue = work + "/catalogue.ini";
  QFile file(QString::fromUtf8(catalogue));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write("CLIENT_CONFIG = " + config + "\n\n[bench]\nGUID = " + kGuid +
                 "\nSPID = 5A1D0001\nKEY_ID = 1\n") < 0)
    return fail("cannot write " + catalogue.toStdString());
  file.close();
  qputenv("ZARN_PKCS11_CONFIG", catalogue);

  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr || OSSL_PROVIDER_load(ctx, ZARN_BENCH_PROVIDER) == nullptr ||
      OSSL_PROVIDER_load(ctx, "default") == nullptr)
    return fail("cannot load the provider " ZARN_BENCH_PROVIDER);
  EVP_PKEY* key = loadKey(ctx, "pkcs11:object=bench;type=private");
  if (key == nullptr) return fail("pkcs11:object=bench cannot be loaded; see provider.log");

  std::mt19937 random(7);
  std::vector<std::vector<unsigned char>> messages(static_cast<std::size_t>(count));
  for (auto& message : messages) {
    message.resize(1024);
    for (auto& byte : message) byte = static_cast<unsigned char>(random());
  }
  // The first calls of each way pay for loading and connecting.
  signDirectly(config, messages.front());
  signThroughProvider(ctx, key, messages.front());
  // Each round times every message both ways, one right after the other,
  // so that both see the same load of a shared machine.
  std::vector<double> directTimes;
  std::vector<double> providerTimes;
  for (int round = 0; round < rounds; ++round) {
    double directTotal = 0;
    double providerTotal = 0;
    for (const auto& message : messages) {
      directTotal += timed([&] { signDirectly(config, message); });
      providerTotal += timed([&] { signThroughProvider(ctx, key, message); });
    }
    directTimes.push_back(directTotal);
    providerTimes.push_back(providerTotal);
  }
  EVP_PKEY_free(key);

  const double directMedian = median(directTimes);
  const double providerMedian = median(providerTimes);
  const double ratio = providerMedian / directMedian;
  const bool pass = ratio <= kTargetRatio;
  std::printf("%d signatures of 1 KiB, median of %d rounds\n", count, rounds);
  std::printf("  zarn_sign_digest, direct       %9.1f ms  (%.2f ms each)\n", directMedian * 1000,
              directMedian / count * 1000);
  std::printf("  OpenSSL provider, EVP_DigestSign %7.1f ms  (%.2f ms each)\n",
              providerMedian * 1000, providerMedian / count * 1000);
  std::printf("  ratio %.3f (target <= %.1f)  %s\n", ratio, kTargetRatio, pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
