#include "net/multi_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace zarn {

namespace {

// The AF_UNIX sockets open in the process that every exec()ed program would
// inherit, in ascending order; false when they cannot be listed.
bool inheritedUnixSockets(std::vector<int>* out) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return false;
  }
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) {
      continue;
    }
    struct stat info {};
    int domain = 0;
    socklen_t length = sizeof domain;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (::fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode) && flags >= 0 &&
        (flags & FD_CLOEXEC) == 0 &&
        ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
        domain == AF_UNIX) {
      out->push_back(static_cast<int>(fd));
    }
  }
  ::closedir(dir);
  std::sort(out->begin(), out->end());
  return true;
}

int bytesWaiting(int fd) {
  int waiting = -1;
  return ::ioctl(fd, FIONREAD, &waiting) == 0 ? waiting : -1;
}

// The pair is the two sockets that appeared while the handle was made, and
// is confirmed by waking the handle: its byte arrives on one of them. A
// socket of the host's own that appeared at the same moment makes the
// match fail rather than be touched.
bool markWakeupPair(CURLM* multi, const std::vector<int>& before) {
  std::vector<int> after;
  if (!inheritedUnixSockets(&after)) {
    return false;
  }
  std::vector<int> fresh;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(fresh));
  if (fresh.size() != 2 || bytesWaiting(fresh[0]) != 0 || bytesWaiting(fresh[1]) != 0) {
    return false;
  }
  for (int fd : fresh) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) == 0) {
      return false;
    }
  }
  if (curl_multi_wakeup(multi) != CURLM_OK) {
    return false;
  }
  const int reader = bytesWaiting(fresh[0]) == 1 ? fresh[0] : fresh[1];
  const int writer = reader == fresh[0] ? fresh[1] : fresh[0];
  if (bytesWaiting(reader) != 1 || bytesWaiting(writer) != 0) {
    return false;
  }
  // The wake-up is taken back: the handle's first wait stays a real one.
  char byte = 0;
  if (::recv(reader, &byte, 1, MSG_DONTWAIT) != 1) {
    return false;
  }
  for (int fd : fresh) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
      return false;
    }
  }
  return true;
}

constexpr int kAttempts = 3;

}  // namespace

CURLM* makeMultiHandle(long maxConnects) {
  CURLM* multi = nullptr;
  for (int attempt = 0; attempt < kAttempts && multi == nullptr; ++attempt) {
    std::vector<int> before;
    const bool listed = inheritedUnixSockets(&before);
    multi = curl_multi_init();
    if (multi == nullptr) {
      return nullptr;
    }
    // Without /proc nothing can be matched; the handle is used as it is.
    if (!listed) {
      break;
    }
    if (!markWakeupPair(multi, before)) {
      freeMultiHandle(multi);
      multi = nullptr;
    }
  }
  if (multi == nullptr) {
    // Sockets of the host kept appearing at the same moment: a handle
    // whose pair stays inheritable is better than no transfer at all.
    multi = curl_multi_init();
    if (multi == nullptr) {
      return nullptr;
    }
  }
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, maxConnects);
  return multi;
}

void freeMultiHandle(CURLM* multi) {
  if (multi == nullptr) {
    return;
  }
  // libcurl closes a multi handle's own connections through an inner handle
  // that copies its signal setting from the last transfer added without a
  // share; without one it sets SIGPIPE to "ignore" process-wide for the
  // moment. A transfer without a share, added and taken off again, sets it.
  if (CURL* quiet = curl_easy_init()) {
    curl_easy_setopt(quiet, CURLOPT_NOSIGNAL, 1L);
    if (curl_multi_add_handle(multi, quiet) == CURLM_OK) {
      curl_multi_remove_handle(multi, quiet);
    }
    curl_easy_cleanup(quiet);
  }
  curl_multi_cleanup(multi);
}

}  // namespace zarn
