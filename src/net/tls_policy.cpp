/*
 * Fixes the TLS suites and key exchange groups on offer and gathers CA certificates as PEM text.
 * The TLS 1.2 table is cut down once per process to what OpenSSL knows. For certificates,
 * loadCaCertificates() resolves a path to one file or to the files a pattern matches and hands
 * each to appendFile(). That takes the text from a process-wide cache while the file's stamp still
 * fits, or else reads the file and lets appendCertificates() pick out the blocks that parse. Text
 * and count grow through the same out-parameters, which loadCaCertificates() starts at empty and
 * zero.
 */
#include "net/tls_policy.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "core/file_stamp.h"
#include "core/stamped_cache.h"

namespace zarn {

namespace {

// Every suite this OpenSSL knows, whatever its default list holds.
QSet<QString> opensslCipherNames() {
  QSet<QString> names;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  // Without a context the set is empty, and supportedAllowedCipherNames() then keeps an empty list
  // for the life of the process.
  if (context == nullptr) {
    return names;
  }
  if (SSL_CTX_set_cipher_list(context, "ALL:COMPLEMENTOFALL") == 1) {
    const STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      names.insert(QString::fromLatin1(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))));
    }
  }
  SSL_CTX_free(context);
  return names;
}

// Scans for BEGIN and END markers and copies each block as it stands; parsing only decides whether
// it counts. Text between blocks, such as comments or private keys, is skipped. A last block
// without an END marker ends the scan.
void appendCertificates(const QByteArray& text, QByteArray* pem, int* count) {
  static const QByteArray begin("-----BEGIN CERTIFICATE-----");
  static const QByteArray end("-----END CERTIFICATE-----");
  int from = 0;
  while (true) {
    const int start = text.indexOf(begin, from);
    if (start < 0) {
      return;
    }
    const int stop = text.indexOf(end, start + begin.size());
    if (stop < 0) {
      return;
    }
    from = stop + end.size();
    const QByteArray block = text.mid(start, from - start) + '\n';
    // The BIO reads from block's memory without copying it, so block must outlive it.
    BIO* bio = BIO_new_mem_buf(block.constData(), block.size());
    if (bio == nullptr) {
      continue;
    }
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (certificate == nullptr) {
      continue;
    }
    X509_free(certificate);
    pem->append(block);
    ++*count;
  }
}

// What a CA file held when it was last read.
struct ReadFile {
  QByteArray pem;
  int count = 0;
};

// Parsing certificates is most of what preparing a call costs, and every
// call of a process reads the same CA file: a file is parsed again only
// when it is another file or has changed since (it is looked at each time).
StampedCache<ReadFile> g_readFiles(64);

// `native`: the path as the system names it. `stamp`: the file's stat() of a
// moment ago, if the caller has one.
void appendFile(const QString& path, const QByteArray& native, QByteArray* pem, int* count,
                int* openError, const struct stat* stamp = nullptr) {
  struct stat info {};
  const bool known = statUnlessGiven(native.constData(), stamp, &info);
  ReadFile read;
  if (known && g_readFiles.find(path, info, &read)) {
    pem->append(read.pem);
    *count += read.count;
    return;
  }
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only the first failure is kept: if one file gives EACCES and a later one ENOENT, the caller
    // sees EACCES.
    if (openError != nullptr && *openError == 0) {
      *openError = errno;
    }
    return;
  }
  QFile file;
  // On success the QFile owns the descriptor and closes it; on failure it is still ours to close.
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return;
  }
  appendCertificates(file.readAll(), &read.pem, &read.count);
  pem->append(read.pem);
  *count += read.count;
  // The stamp was taken before the read, so a file changed in between is kept under its old stamp
  // and read again next time. A file without certificates is kept too, with count 0.
  if (known) {
    g_readFiles.keep(path, info, read);
  }
}

}  // namespace

const QStringList& allowedCipherNames() {
  static const QStringList names = {
      QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDHE-RSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDHE-ECDSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDHE-ECDSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDHE-ECDSA-AES128-SHA256"),
      QStringLiteral("ECDHE-ECDSA-AES256-SHA384"),
      QStringLiteral("ECDHE-RSA-AES128-SHA256"),
      QStringLiteral("ECDHE-RSA-AES256-SHA384"),
      QStringLiteral("DHE-DSS-AES256-GCM-SHA384"),
      QStringLiteral("DHE-RSA-AES256-GCM-SHA384"),
      QStringLiteral("DHE-RSA-AES256-SHA256"),
      QStringLiteral("DHE-DSS-AES128-GCM-SHA256"),
      QStringLiteral("DHE-RSA-AES128-GCM-SHA256"),
      QStringLiteral("DHE-RSA-AES128-SHA256"),
      QStringLiteral("DHE-DSS-AES128-SHA256"),
      QStringLiteral("DHE-DSS-AES256-SHA256"),
      QStringLiteral("ECDH-RSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDH-RSA-AES256-SHA384"),
      QStringLiteral("ECDH-ECDSA-AES256-GCM-SHA384"),
      QStringLiteral("ECDH-ECDSA-AES256-SHA384"),
      QStringLiteral("ECDH-RSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDH-ECDSA-AES128-GCM-SHA256"),
      QStringLiteral("ECDH-RSA-AES128-SHA256"),
      QStringLiteral("ECDH-ECDSA-AES128-SHA256"),
  };
  return names;
}

const QStringList& supportedAllowedCipherNames() {
  static const QStringList names = [] {
    const QSet<QString> supported = opensslCipherNames();
    QStringList list;
    // Walking the table and not the set keeps the order of preference, which a QSet would lose.
    for (const QString& name : allowedCipherNames()) {
      if (supported.contains(name)) {
        list << name;
      }
    }
    return list;
  }();
  return names;
}

const QStringList& tls13CipherNames() {
  static const QStringList names = {QStringLiteral("TLS_AES_256_GCM_SHA384"),
                                    QStringLiteral("TLS_CHACHA20_POLY1305_SHA256"),
                                    QStringLiteral("TLS_AES_128_GCM_SHA256")};
  return names;
}

const char* keyExchangeGroups() { return "X25519:P-256:P-384:P-521:X448"; }

QByteArray loadCaCertificates(const QString& path, int* count, int* openError) {
  *count = 0;
  if (openError != nullptr) {
    *openError = 0;
  }
  QByteArray pem;
  const QString source = QDir::fromNativeSeparators(path);
  // An empty path would otherwise become a walk through the whole working directory.
  if (source.isEmpty()) {
    return pem;
  }
  const QByteArray native = QFile::encodeName(source);
  struct stat info {};
  // Tried as a plain file first, so a real file with "[" or "*" in its name is not taken for a
  // pattern.
  if (::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
    appendFile(source, native, &pem, count, openError, &info);
    return pem;
  }
  // The fixed directory part of the pattern is walked, every file below it
  // matched against the whole pattern.
  QString prefix = source.left(source.lastIndexOf(QLatin1Char('/')));
  const int wildcard = prefix.indexOf(QRegularExpression(QStringLiteral("[*?[]")));
  if (wildcard >= 0) {
    prefix = prefix.left(wildcard);
    const int slash = prefix.lastIndexOf(QLatin1Char('/'));
    prefix = slash >= 0 ? prefix.left(slash) : QString();
  }
  int strip = 0;
  if (prefix.isEmpty()) {
    prefix = QStringLiteral(".");
    strip = 2;  // "./"
  }
  const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QRegularExpression::wildcardToRegularExpression(source)));
  // Subdirectories are needed for wildcards in directory names. The certificates come in the
  // iterator's order, which is not sorted.
  QDirIterator it(prefix, QDir::Files, QDirIterator::FollowSymlinks | QDirIterator::Subdirectories);
  while (it.hasNext()) {
    // A walk from "." yields ./ca1.pem, which *.pem would not match, so the two added characters
    // are removed first.
    const QString file = strip == 0 ? it.next() : it.next().mid(strip);
    if (pattern.match(file).hasMatch()) {
      appendFile(file, QFile::encodeName(file), &pem, count, openError);
    }
  }
  return pem;
}

}  // namespace zarn
