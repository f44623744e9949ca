#include "net/host_identity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <resolv.h>

#include <QSysInfo>
#include <QUrl>
#include <cstring>

namespace zarn {

QString localHostName() { return QSysInfo::machineHostName(); }

QString localDomainName() {
  // The reentrant resolver state: the process-wide _res belongs to the host.
  struct __res_state state;
  std::memset(&state, 0, sizeof state);
  if (res_ninit(&state) != 0) {
    res_nclose(&state);
    return QString();
  }
  QString domain = QUrl::fromAce(QByteArray(state.defdname));
  if (domain.isEmpty() && state.dnsrch[0] != nullptr) {
    domain = QUrl::fromAce(QByteArray(state.dnsrch[0]));
  }
  res_nclose(&state);
  return domain;
}

QStringList ipv4Addresses() {
  QStringList addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return addresses;
  }
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
        (entry->ifa_flags & IFF_UP) == 0) {
      continue;
    }
    sockaddr_in socketAddress{};
    std::memcpy(&socketAddress, entry->ifa_addr, sizeof socketAddress);
    const in_addr address = socketAddress.sin_addr;
    if (ntohl(address.s_addr) == INADDR_LOOPBACK) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
      addresses << QString::fromLatin1(text);
    }
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace zarn
