#include "net/tls_policy.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "test_ca.h"

namespace zarn {
namespace {

void write(const QString& path, const QByteArray& text) {
  QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(CaCertificates, EveryCertificateOfAFileAndNothingElse) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("bundle.pem"));
  write(path, QByteArray("junk before\n") + test::kCaCertificatePem +
                  "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n"
                  "-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n" +
                  test::kSecondCaCertificatePem);
  int count = 0;
  const QByteArray pem = loadCaCertificates(path, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pem, QByteArray(test::kCaCertificatePem) + test::kSecondCaCertificatePem);
}

// Files are parsed again only when they changed, but a change is always
// seen, also within one process.
TEST(CaCertificates, AChangedFileIsReadAgain) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("ca.pem"));
  write(path, test::kCaCertificatePem);
  int count = 0;
  EXPECT_EQ(loadCaCertificates(path, &count), QByteArray(test::kCaCertificatePem));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(loadCaCertificates(path, &count), QByteArray(test::kCaCertificatePem));
  EXPECT_EQ(count, 1);
  write(path, QByteArray(test::kCaCertificatePem) + test::kSecondCaCertificatePem);
  loadCaCertificates(path, &count);
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(QFile::remove(path));
  loadCaCertificates(path, &count);
  EXPECT_EQ(count, 0);
}

struct PatternCase {
  const char* name;
  const char* pattern;  // below the temporary directory
  int count;
};

class CaPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(CaPatterns, MatchFilesBelowTheFixedPart) {
  QTemporaryDir dir;
  write(dir.filePath(QStringLiteral("certs/a.pem")), test::kCaCertificatePem);
  write(dir.filePath(QStringLiteral("certs/b.pem")), test::kSecondCaCertificatePem);
  write(dir.filePath(QStringLiteral("certs/sub/c.pem")), test::kCaCertificatePem);
  write(dir.filePath(QStringLiteral("certs/readme.txt")), test::kCaCertificatePem);
  int count = -1;
  loadCaCertificates(dir.filePath(QString::fromUtf8(GetParam().pattern)), &count);
  EXPECT_EQ(count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(Cases, CaPatterns,
                         ::testing::Values(PatternCase{"OneFile", "certs/a.pem", 1},
                                           PatternCase{"StarInName", "certs/*.pem", 2},
                                           PatternCase{"QuestionMark", "certs/?.pem", 2},
                                           PatternCase{"Bracket", "certs/[a].pem", 1},
                                           PatternCase{"StarInDirectory", "cert*/sub/*.pem", 1},
                                           PatternCase{"NoMatch", "certs/*.crt", 0},
                                           PatternCase{"Missing", "certs/absent.pem", 0}),
                         [](const ::testing::TestParamInfo<PatternCase>& param) {
                           return param.param.name;
                         });

TEST(TlsSuites, ThreeAeadSuitesOfTlsThirteen) {
  EXPECT_EQ(tls13CipherNames(),
            (QStringList{"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                         "TLS_AES_128_GCM_SHA256"}));
}

}  // namespace
}  // namespace zarn
