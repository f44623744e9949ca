#include "net/host_identity.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSysInfo>
#include <QUrl>
#include <cstring>
#include <vector>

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
  // The names as configured, turned into Unicode as the last time they were
  // the same (the conversion costs more than reading the configuration).
  thread_local bool t_known = false;
  thread_local QByteArray t_names;
  thread_local QString t_domain;
  const QByteArray defaultName(state.defdname);
  const QByteArray firstSearched(state.dnsrch[0] != nullptr ? state.dnsrch[0] : "");
  const bool searched = state.dnsrch[0] != nullptr;
  res_nclose(&state);
  const QByteArray names = defaultName + '\0' + (searched ? "1" : "0") + firstSearched;
  if (!t_known || names != t_names) {
    QString domain = QUrl::fromAce(defaultName);
    if (domain.isEmpty() && searched) {
      domain = QUrl::fromAce(firstSearched);
    }
    t_domain = domain;
    t_names = names;
    t_known = true;
  }
  return t_domain;
}

namespace {

// SIOCGIFCONF lists the IPv4 addresses in interface order at a fraction of
// the cost of getifaddrs(), which dumps every link with its statistics over
// netlink.
QStringList listIpv4Addresses() {
  QStringList addresses;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return addresses;
  }
  std::vector<ifreq> requests(64);
  ifconf list{};
  while (true) {
    list.ifc_len = static_cast<int>(requests.size() * sizeof(ifreq));
    list.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &list) != 0) {
      ::close(fd);
      return addresses;
    }
    // A full buffer may have cut the list short: ask again with more room.
    if (static_cast<size_t>(list.ifc_len) < requests.size() * sizeof(ifreq)) {
      break;
    }
    requests.resize(requests.size() * 2);
  }
  const size_t count = static_cast<size_t>(list.ifc_len) / sizeof(ifreq);
  for (size_t i = 0; i < count; ++i) {
    ifreq entry = requests[i];
    if (entry.ifr_addr.sa_family != AF_INET) {
      continue;
    }
    sockaddr_in socketAddress{};
    std::memcpy(&socketAddress, &entry.ifr_addr, sizeof socketAddress);
    const in_addr address = socketAddress.sin_addr;
    if (ntohl(address.s_addr) == INADDR_LOOPBACK) {
      continue;
    }
    ifreq flags{};
    std::memcpy(flags.ifr_name, entry.ifr_name, sizeof flags.ifr_name);
    if (::ioctl(fd, SIOCGIFFLAGS, &flags) != 0 || (flags.ifr_flags & IFF_UP) == 0) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) {
      addresses << QString::fromLatin1(text);
    }
  }
  ::close(fd);
  return addresses;
}

}  // namespace

QStringList ipv4Addresses() {
  // Every sign request tells them: the interfaces are listed once per
  // process, by the first request that needs them (thread-safe).
  static const QStringList addresses = listIpv4Addresses();
  return addresses;
}

}  // namespace zarn
