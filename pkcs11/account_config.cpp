/*
 * Builds a copy of a client configuration that names one account, and reports where it lies. The
 * source is read before the directory is made, so an unreadable configuration leaves nothing on
 * disk. The file name is a hash of configuration path and account, so a later call with the same
 * pair replaces the copy instead of adding another.
 */
#include "account_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zarn::pkcs11 {

namespace {

std::string hex64(std::uint64_t value) {
  // 16 hex digits and the terminating NUL.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// FNV-1a: a stable file name, not a secret.
std::uint64_t nameHash(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : text) {
    // Where char is signed, a byte from 0x80 up would otherwise be sign-extended and flip the
    // upper bits of the hash too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return hash;
}

bool privateDirectory(std::string& dir, std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* home = std::getenv("HOME");
  if (runtime != nullptr && *runtime == '/') {
    dir = std::string(runtime) + "/zarn-pkcs11";
  } else if (home != nullptr && *home == '/') {
    const std::string cache = std::string(home) + "/.cache";
    // The result is not checked: if ~/.cache is neither there nor creatable, the mkdir below fails
    // and reports it.
    mkdir(cache.c_str(), 0700);
    dir = cache + "/zarn-pkcs11";
  } else {
    error = "neither XDG_RUNTIME_DIR nor HOME names a directory";
    return false;
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // An existing directory passes the mkdir above, so its type and owner are checked here. lstat
  // does not follow a symbolic link, which therefore fails S_ISDIR.
  if (lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    error = dir + " is not a directory of this user";
    return false;
  }
  return true;
}

// The trimmed text before the first "=", or an empty string without one: " ACCOUNT_NAME = x" gives
// "ACCOUNT_NAME", while "; ACCOUNT_NAME=x" keeps its semicolon and so does not match in
// withAccount().
std::string keyOf(const std::string& line) {
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return {};
  const std::string key = line.substr(0, equals);
  const std::size_t first = key.find_first_not_of(" \t");
  const std::size_t last = key.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
}

// The configuration with ACCOUNT_NAME first and the file's own top-level
// ACCOUNT_NAME (above the first section, or under [General]) left out.
std::string withAccount(const std::string& text, const std::string& account) {
  std::string out = "ACCOUNT_NAME=" + account + "\n";
  bool topLevel = true;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '[') {
      topLevel = line.compare(first, 9, "[General]") == 0;
    } else if (topLevel && keyOf(line) == "ACCOUNT_NAME") {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

bool writeAccountConfig(const std::string& clientConfig, const std::string& account,
                        std::string& path, std::string& error) {
  std::ifstream in(clientConfig, std::ios::binary);
  if (!in) {
    error = clientConfig + " cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string dir;
  if (!privateDirectory(dir, error)) return false;
  // The newline keeps the two parts apart, so "ab" with "c" and "a" with "bc" hash different text.
  // path is set before the file exists and counts only when the function returns true.
  path = dir + "/client-" + hex64(nameHash(clientConfig + '\n' + account)) + ".ini";

  // Written beside and renamed into place, so a process reading it at the
  // same time sees one whole version.
  std::string temporary = path + ".XXXXXX";
  // mkstemp replaces the X's in place, so temporary then holds the real name for rename and
  // unlink.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = dir + ": " + std::strerror(errno);
    return false;
  }
  const std::string content = withAccount(text.str(), account);
  bool ok = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // close comes first in the expression so that the descriptor is released even after a failed or
  // short write.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
    error = path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace zarn::pkcs11
