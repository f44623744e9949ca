// What the sign request tells the server about the calling host: its name,
// its DNS domain and its IPv4 addresses, read from the system without Qt's
// network module.
#pragma once

#include <QString>
#include <QStringList>

namespace zarn {

// The host name, as the kernel knows it.
QString localHostName();
// The resolver's default domain (the "domain" line of resolv.conf, else the
// first "search" entry), "" when there is none.
QString localDomainName();
// The IPv4 addresses of the interfaces that are up, in interface order,
// without 127.0.0.1, as they were when the process first asked.
QStringList ipv4Addresses();

}  // namespace zarn
