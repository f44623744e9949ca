#pragma once

#include <QByteArray>
#include <QString>

#include "pki.h"

namespace zarn::devserver {

enum class Padding { Pkcs1v15, Pss };

// The digest named as the service spells it ("SHA256", "SHA384", "SHA512");
// null for any other name.
const EVP_MD* digestByName(const QString& name);

QByteArray digest(const EVP_MD* md, const QByteArray& data);

// Signs an already computed digest. PSS uses MGF1 with SHA-256 and a 32-byte
// salt, which is what the client verifies. Empty on failure.
QByteArray signDigest(EVP_PKEY* key, const EVP_MD* md, Padding padding, const QByteArray& hash);

}  // namespace zarn::devserver
