#pragma once

#include <QString>

namespace zarn::devserver {

// The files of a server directory, by the name the rest of the server uses.
struct DirLayout {
  explicit DirLayout(const QString& dir);
  QString dir;
  QString caCert, caKey, serverCert, serverKey;
  QString otherCaCert, otherCaKey, otherServerCert;
  // An intermediate CA below the CA, and the server certificate it issued
  // followed by the intermediate's own (the chain the listener presents).
  QString intermediateCaCert, intermediateCaKey, intermediateServerChain;
  QString webApi, data, clientIni, ready, keys;
};

// Makes whatever DIR lacks: CA and server certificates, the certificate of a
// second, untrusted CA, the web API definition, the data file and the signing
// keys the data names. Existing files are kept, so a prepared DIR keeps its
// keys and its edited data.
bool prepareDirectory(const DirLayout& layout, QString& error);

}  // namespace zarn::devserver
