#include "preparation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include "data_store.h"
#include "default_data.h"
#include "key_store.h"
#include "pki.h"
#include "web_api.h"

#include <openssl/x509v3.h>

namespace zarn::devserver {

DirLayout::DirLayout(const QString& directory)
    : dir(QDir(directory).absolutePath()),
      caCert(dir + QStringLiteral("/ca.crt")),
      caKey(dir + QStringLiteral("/ca.key")),
      serverCert(dir + QStringLiteral("/server.crt")),
      serverKey(dir + QStringLiteral("/server.key")),
      otherCaCert(dir + QStringLiteral("/other-ca.crt")),
      otherCaKey(dir + QStringLiteral("/other-ca.key")),
      otherServerCert(dir + QStringLiteral("/other-server.crt")),
      intermediateCaCert(dir + QStringLiteral("/intermediate-ca.crt")),
      intermediateCaKey(dir + QStringLiteral("/intermediate-ca.key")),
      intermediateServerChain(dir + QStringLiteral("/intermediate-server-chain.crt")),
      webApi(dir + QStringLiteral("/web-api.json")),
      data(dir + QStringLiteral("/data.json")),
      clientIni(dir + QStringLiteral("/client.ini")),
      ready(dir + QStringLiteral("/ready.json")),
      keys(dir + QStringLiteral("/keys")) {}

namespace {

bool exists(const QString& path) { return QFileInfo::exists(path); }

bool writeJson(const QString& path, const QJsonObject& object) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
  return file.commit();
}

// A CA and a server certificate it signed. A CA made anew invalidates the old
// server certificate, so that one is made again too.
bool prepareCa(const QString& caCertPath, const QString& caKeyPath, const QString& serverCertPath,
               const QString& serverKeyPath, const QString& caName, QString& error) {
  PkeyPtr caKey = readPrivateKey(caKeyPath);
  X509Ptr caCert = readCertificate(caCertPath);
  bool newCa = false;
  if (!caKey || !caCert) {
    caKey = makeEcKey();
    caCert = caKey ? makeCaCertificate(caKey.get(), caName) : nullptr;
    if (!caCert || !writePrivateKey(caKeyPath, caKey.get()) ||
        !writeCertificate(caCertPath, caCert.get())) {
      error = QStringLiteral("cannot make the CA ") + caName + QStringLiteral(": ") +
              lastOpenSslError();
      return false;
    }
    newCa = true;
  }
  PkeyPtr serverKey = readPrivateKey(serverKeyPath);
  if (!serverKey) {
    serverKey = makeRsaKey(2048);
    if (!serverKey || !writePrivateKey(serverKeyPath, serverKey.get())) {
      error = QStringLiteral("cannot make the server key: ") + lastOpenSslError();
      return false;
    }
    newCa = true;
  }
  X509Ptr current = newCa ? nullptr : readCertificate(serverCertPath);
  const bool currentFits = current && X509_check_private_key(current.get(), serverKey.get()) == 1 &&
                           X509_check_issued(caCert.get(), current.get()) == X509_V_OK;
  if (!currentFits) {
    X509Ptr cert = makeServerCertificate(serverKey.get(), caCert.get(), caKey.get());
    if (!cert || !writeCertificate(serverCertPath, cert.get())) {
      error = QStringLiteral("cannot make the server certificate: ") + lastOpenSslError();
      return false;
    }
  }
  return true;
}

// The intermediate CA under the CA and the chain of the server certificate
// it issued for the same server key; made again whenever the CA is newer.
bool prepareIntermediate(const DirLayout& layout, QString& error) {
  const PkeyPtr caKey = readPrivateKey(layout.caKey);
  const X509Ptr caCert = readCertificate(layout.caCert);
  const PkeyPtr serverKey = readPrivateKey(layout.serverKey);
  if (!caKey || !caCert || !serverKey) {
    error = QStringLiteral("cannot read the CA for the intermediate CA");
    return false;
  }
  const X509Ptr current = readCertificate(layout.intermediateCaCert);
  if (current && exists(layout.intermediateServerChain) &&
      X509_check_issued(caCert.get(), current.get()) == X509_V_OK)
    return true;
  PkeyPtr key = makeEcKey();
  X509Ptr cert =
      key ? makeIntermediateCertificate(key.get(), QStringLiteral("ZARN devserver intermediate CA"),
                                        caCert.get(), caKey.get())
          : nullptr;
  X509Ptr server = cert ? makeServerCertificate(serverKey.get(), cert.get(), key.get()) : nullptr;
  const QString serverOnly = layout.intermediateServerChain + QStringLiteral(".part");
  if (!server || !writePrivateKey(layout.intermediateCaKey, key.get()) ||
      !writeCertificate(layout.intermediateCaCert, cert.get()) ||
      !writeCertificate(serverOnly, server.get())) {
    error = QStringLiteral("cannot make the intermediate CA: ") + lastOpenSslError();
    return false;
  }
  QFile leaf(serverOnly);
  QFile intermediate(layout.intermediateCaCert);
  QSaveFile chain(layout.intermediateServerChain);
  if (!leaf.open(QIODevice::ReadOnly) || !intermediate.open(QIODevice::ReadOnly) ||
      !chain.open(QIODevice::WriteOnly)) {
    error = QStringLiteral("cannot write ") + layout.intermediateServerChain;
    return false;
  }
  chain.write(leaf.readAll() + intermediate.readAll());
  leaf.remove();
  if (!chain.commit()) {
    error = QStringLiteral("cannot write ") + layout.intermediateServerChain;
    return false;
  }
  return true;
}

}  // namespace

bool prepareDirectory(const DirLayout& layout, QString& error) {
  if (!QDir().mkpath(layout.dir)) {
    error = QStringLiteral("cannot create ") + layout.dir;
    return false;
  }
  QFile::setPermissions(layout.dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  if (!prepareCa(layout.caCert, layout.caKey, layout.serverCert, layout.serverKey,
                 QStringLiteral("ZARN devserver CA"), error))
    return false;
  // The untrusted listener serves the same server key under a second CA.
  if (!prepareCa(layout.otherCaCert, layout.otherCaKey, layout.otherServerCert, layout.serverKey,
                 QStringLiteral("ZARN devserver other CA"), error))
    return false;
  if (!prepareIntermediate(layout, error)) return false;
  if (!exists(layout.webApi) && !writeJson(layout.webApi, WebApi::defaultDefinition())) {
    error = QStringLiteral("cannot write ") + layout.webApi;
    return false;
  }
  if (!exists(layout.data) && !writeJson(layout.data, defaultData())) {
    error = QStringLiteral("cannot write ") + layout.data;
    return false;
  }
  return true;
}

}  // namespace zarn::devserver
