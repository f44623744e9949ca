/*
 * Turns the module's configuration file into a ModuleConfig and refuses it at the first fault. The
 * text is read whole and split into sections; the first section gives the token defaults, and each
 * later one either starts a token or adds a key to the token started last, so the order of
 * sections carries meaning. Relative paths are resolved while the values are read. The small
 * readers give only a bare reason, which their callers extend with the file, section or line
 * before it reaches the caller of readModuleConfig.
 */
#include "module_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "guid.h"
#include "ini_sections.h"
#include "module_log.h"

namespace zarn::catalogue {

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;
// Counted in bytes because CK_TOKEN_INFO has a fixed field of 32 bytes for the label: 20 letters
// of two UTF-8 bytes each make 40 and are refused.
constexpr std::size_t kTokenLabelBytes = 32;

// A regular file of at most kMaxFileBytes, told by its size before anything
// is read (/dev/zero has none to tell and is no regular file), and opened
// without blocking (a FIFO in its place would hold C_Initialize forever).
bool readSmallFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot be read: " + std::string(std::strerror(errno));
    return false;
  }
  struct stat info {};
  // Asked of the open descriptor, not of the path, so the answer is about the very file that is
  // read below even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "cannot be read: it is not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(info.st_size) > kMaxFileBytes) {
    close(fd);
    error = "is larger than 1 MiB";
    return false;
  }
  // One byte past the bound: a file that grew meanwhile is refused too.
  text.assign(kMaxFileBytes + 1, '\0');
  std::size_t filled = 0;
  // read() may return less than was asked for, so this goes on until the end of the file or a full
  // buffer; a full buffer means the bound was passed.
  while (filled < text.size()) {
    const ssize_t n = read(fd, &text[filled], text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The message is built before close(), which may change errno.
      error = "cannot be read: " + std::string(std::strerror(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  // Cuts off the zero bytes the buffer was filled with, which would otherwise reach the INI parser
  // as text.
  text.resize(filled);
  if (filled > kMaxFileBytes) {
    error = "is larger than 1 MiB";
    return false;
  }
  return true;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A bare file name gives the current directory as it is at this moment, and "/module.ini" gives
  // "/" instead of an empty string, which absolute() could not take as its base.
  if (slash == std::string::npos) {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string(".");
  }
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The library changes the process's directory during calls, so every path
// it is given is made absolute here, against the configuration's directory.
std::string absolute(const std::string& path, const std::string& base) {
  // An empty path stays empty instead of becoming the directory itself, so checkClientConfig() can
  // still report it as missing. "certs" becomes "/etc/zarn/certs" under "/etc/zarn", and "/certs"
  // under "/".
  if (path.empty() || path.front() == '/') return path;
  return base + (base.back() == '/' ? "" : "/") + path;
}

bool isHex(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Hex text with an optional "0x" in front, as the server's tags are written.
bool readHex(const std::string& value, std::string& out) {
  // "0x5A1D0001" gives "5A1D0001", with its case kept. A lone "0x" is too short to lose its prefix
  // and then fails on the "x".
  const std::string digits =
      value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X') ? value.substr(2)
                                                                                  : value;
  if (!isHex(digits)) return false;
  out = digits;
  return true;
}

bool readNumber(const std::string& value, std::uint64_t max, std::uint64_t& out) {
  // Ten digits reach at most 9999999999, which 64 bits hold, so the sum cannot overflow before it
  // is compared with max. "4294967296" is thus computed correctly and then refused as a KEY_ID.
  // Leading zeros count towards the ten.
  if (value.empty() || value.size() > 10) return false;
  std::uint64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > max) return false;
  out = number;
  return true;
}

// Account names end up as a line of an INI file that the library reads.
bool plainAccountName(const std::string& name) {
  for (const char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' ||
          c == '@'))
      return false;
  }
  // An empty name passes the loop, so it is refused here; leaving the key out is how the choice
  // stays with the library.
  return !name.empty();
}

constexpr char kTokenPrefix[] = "token:";

// Searching backwards from position 0 can only match at the very start: "token:build" is a token
// section, "my-token:build" is a key.
bool isTokenSection(const IniSection& section) { return section.name.rfind(kTokenPrefix, 0) == 0; }

// The token-wide keys of the top level or of a token section, over the
// defaults in `config`.
bool readTokenKeys(const IniSection& section, const std::string& base, TokenConfig& config,
                   std::string& error) {
  for (const auto& [key, value] : section.entries) {
    if (key == "CLIENT_CONFIG") {
      config.clientConfig = absolute(value, base);
    } else if (key == "TOKEN_LABEL") {
      if (value.empty() || value.size() > kTokenLabelBytes) {
        error = "TOKEN_LABEL must have 1 to 32 bytes";
        return false;
      }
      config.tokenLabel = value;
    } else if (key == "ACCOUNT_NAME") {
      if (!plainAccountName(value)) {
        error = "ACCOUNT_NAME " + quoted(value) + " is not an account name";
        return false;
      }
      config.accountName = value;
    } else if (key == "CERTIFICATE_DIR") {
      if (value.empty()) {
        error = "CERTIFICATE_DIR is empty";
        return false;
      }
      config.certificateDir = absolute(value, base);
    } else if (key == "PENDING_TIMEOUT_MS" || key == "POLL_INTERVAL_MS") {
      std::uint64_t number = 0;
      // One day is 86400000 ms, so the cast to 32 bits below loses nothing. Zero is refused
      // because the wait between polls grows by doubling, and a doubled zero would poll without a
      // pause.
      if (!readNumber(value, 24ULL * 3600 * 1000, number) || number == 0) {
        error = key + " must be a number of milliseconds from 1 to one day";
        return false;
      }
      (key == "PENDING_TIMEOUT_MS" ? config.pendingTimeoutMs : config.pollIntervalMs) =
          static_cast<std::uint32_t>(number);
    } else {
      // An unknown key is an error, so a misspelt optional key cannot quietly leave its default in
      // force.
      error = "unknown key " + key +
              (section.name.empty() ? std::string(" above the key sections")
                                    : " in [" + section.name + "]");
      return false;
    }
  }
  return true;
}

// Run on a finished token, not while its keys are read: with several tokens the top level may
// leave CLIENT_CONFIG out as long as each token section names one.
bool checkClientConfig(const TokenConfig& config, std::string& error) {
  if (config.clientConfig.empty()) {
    error = "CLIENT_CONFIG (the client configuration file) is missing";
    return false;
  }
  if (access(config.clientConfig.c_str(), R_OK) != 0) {
    error = "CLIENT_CONFIG " + quoted(config.clientConfig) + " cannot be read";
    return false;
  }
  return true;
}

bool readKey(const IniSection& section, const std::string& base, KeyConfig& key, std::string& why) {
  key.label = section.name;
  for (const auto& [name, value] : section.entries) {
    if (name == "GUID") {
      GuidBytes bytes{};
      // Parsed only to check the form; the bytes are dropped and the GUID is kept as written.
      if (!parseGuid(value, bytes)) {
        why = "GUID " + quoted(value) + " is not a GUID";
        return false;
      }
      key.guid = value;
    } else if (name == "SPID") {
      if (!readHex(value, key.spid)) {
        why = "SPID " + quoted(value) + " is not hex text";
        return false;
      }
    } else if (name == "KEY_ID") {
      std::uint64_t number = 0;
      if (!readNumber(value, 0xFFFFFFFFULL, number)) {
        why = "KEY_ID " + quoted(value) + " is not a number";
        return false;
      }
      key.keyId = static_cast<std::uint32_t>(number);
    } else if (name == "CONTENT_ID") {
      if (!readHex(value, key.contentId)) {
        why = "CONTENT_ID " + quoted(value) + " is not hex text";
        return false;
      }
    } else if (name == "CERTIFICATE") {
      if (value.empty()) {
        why = "CERTIFICATE is empty";
        return false;
      }
      key.certificatePath = absolute(value, base);
    } else {
      why = "unknown key " + name;
      return false;
    }
  }
  // Tests whether KEY_ID was given, not its value, so KEY_ID = 0 counts.
  const bool bySearch = !key.spid.empty() && key.keyId && !key.contentId.empty();
  if (key.guid.empty() && !bySearch) {
    why = "needs GUID, or SPID, KEY_ID and CONTENT_ID, to name its sign operation";
    return false;
  }
  if (!key.guid.empty() && !key.contentId.empty()) {
    why = "names its sign operation twice (GUID and CONTENT_ID)";
    return false;
  }
  // True when just one of the two is present. What passes all three checks is a GUID alone, a GUID
  // with SPID and KEY_ID (which then serve for the public key), or SPID, KEY_ID and CONTENT_ID
  // together.
  if (key.spid.empty() != !key.keyId) {
    why = "needs both SPID and KEY_ID, or neither";
    return false;
  }
  return true;
}

bool readKeySection(const IniSection& section, const std::string& base, const std::string& path,
                    TokenConfig& token, std::string& error) {
  KeyConfig key;
  std::string why;
  if (!readKey(section, base, key, why)) {
    error = "key " + quoted(section.name) + " (line " + std::to_string(section.line) + " of " +
            quoted(path) + ") " + why;
    return false;
  }
  // A certificate directory is enough to pass here; whether it holds a file for this key is not
  // looked at. The token's own keys must have been read by now, or its directory would be missed.
  if (key.certificatePath.empty() && !key.fetchesPublicKey() && token.certificateDir.empty()) {
    error = "key " + quoted(section.name) + " (line " + std::to_string(section.line) + " of " +
            quoted(path) + ") needs CERTIFICATE, or SPID and KEY_ID, for its public key";
    return false;
  }
  // Compared in lower case, so one GUID written in two cases counts as a duplicate. Keys without a
  // GUID are not compared, and only this token's keys are searched: two tokens may share a sign
  // operation.
  std::string lowered = key.guid;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const KeyConfig& other : token.keys) {
    std::string otherGuid = other.guid;
    for (char& c : otherGuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!key.guid.empty() && otherGuid == lowered) {
      error = "key " + quoted(key.label) + " names a sign operation that another key has";
      return false;
    }
  }
  token.keys.push_back(std::move(key));
  return true;
}

}  // namespace

// When this returns false, config may already hold some tokens, so it is to be used only after
// true.
bool readModuleConfig(const std::string& path, ModuleConfig& config, std::string& error) {
  config = ModuleConfig{};
  config.path = path;
  std::string text;
  std::string why;
  if (!readSmallFile(path, text, why)) {
    error = "the configuration " + quoted(path) + " " + why;
    return false;
  }
  std::vector<IniSection> sections;
  if (!parseIni(text, sections, why)) {
    error = "the configuration " + quoted(path) + ", " + why;
    return false;
  }
  const std::string base = directoryOf(path);
  TokenConfig defaults;
  // Needs parseIni() to deliver at least one section on success, the first being the entries above
  // any header.
  if (!readTokenKeys(sections.front(), base, defaults, why)) {
    error = "the configuration " + quoted(path) + ": " + why;
    return false;
  }
  bool severalTokens = false;
  // Looked up ahead of the main loop, because the first key section must already know whether the
  // top level is itself the token or only holds defaults.
  for (std::size_t i = 1; i < sections.size(); ++i) severalTokens |= isTokenSection(sections[i]);
  if (!severalTokens) {
    if (!checkClientConfig(defaults, why)) {
      error = "the configuration " + quoted(path) + ": " + why;
      return false;
    }
    config.tokens.push_back(defaults);
  }

  for (std::size_t i = 1; i < sections.size(); ++i) {
    const IniSection& section = sections[i];
    if (isTokenSection(section)) {
      TokenConfig token = defaults;
      // Set before the section's keys are read, so a TOKEN_LABEL inside the section wins over the
      // name, while one at the top level does not. The size of the prefix includes its final NUL,
      // hence the minus one: 7 - 1 = 6 leaves "build" of "token:build".
      token.tokenLabel = section.name.substr(sizeof kTokenPrefix - 1);
      if (!readTokenKeys(section, base, token, why)) {
        error = "the configuration " + quoted(path) + ": " + why;
        return false;
      }
      if (!checkClientConfig(token, why)) {
        error = "the configuration " + quoted(path) + ": [" + section.name + "] " + why;
        return false;
      }
      // The label may come from the section name, which readTokenKeys() has not measured;
      // "[token:]" ends here.
      if (token.tokenLabel.empty() || token.tokenLabel.size() > kTokenLabelBytes) {
        error = "the configuration " + quoted(path) + ": [" + section.name +
                "] needs a token label of 1 to 32 bytes";
        return false;
      }
      config.tokens.push_back(std::move(token));
      continue;
    }
    // Only possible when token sections exist further down, since otherwise the default token was
    // added before the loop.
    if (config.tokens.empty()) {
      error = "key " + quoted(section.name) + " (line " + std::to_string(section.line) + " of " +
              quoted(path) + ") is above the first [token:...] section";
      return false;
    }
    // Writes the complete message to error itself, so nothing is put in front of it here.
    if (!readKeySection(section, base, path, config.tokens.back(), error)) return false;
  }
  // Each label is compared with those before it, byte for byte: "ZARN" and "zarn" are two
  // different labels.
  for (std::size_t i = 0; i < config.tokens.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (config.tokens[j].tokenLabel == config.tokens[i].tokenLabel) {
        error = "the configuration " + quoted(path) + ": two tokens are labelled " +
                quoted(config.tokens[i].tokenLabel);
        return false;
      }
    }
  }
  return true;
}

}  // namespace zarn::catalogue
