// The configuration file of the key catalogue (named by ZARN_PKCS11_CONFIG,
// or for the PKCS#11 module by the reserved argument of C_Initialize):
//
//   CLIENT_CONFIG = /etc/zarn/client.ini     the library's client configuration
//   TOKEN_LABEL = ZARN                       optional, at most 32 bytes
//   ACCOUNT_NAME = builder                   optional: the account to sign as
//   PENDING_TIMEOUT_MS = 120000              optional: how long a pending request is followed
//   POLL_INTERVAL_MS = 1000                  optional: first wait between polls (then doubled)
//   CERTIFICATE_DIR = certs                  optional: <GUID>.pem or <label>.pem per key
//
//   [release-key]                            one section per key; the name is its label
//   GUID = 9b2e4c60-1f3a-4d5b-8e7c-0a1b2c3d4e01        the sign operation, or
//   SPID = 5A1D0001 / KEY_ID = 1 / CONTENT_ID = c0de01  to find it (then also the public key)
//   CERTIFICATE = release.pem                optional: PEM, the key's certificate first
//
// A key needs its public key from CERTIFICATE or from SPID and KEY_ID. A
// token that names no keys shows every sign operation its account may sign
// with, found at the service.
//
// Several tokens: each "[token:NAME]" section starts one, with the keys of
// the top level (TOKEN_LABEL defaults to NAME; the other top-level keys are
// defaults for every token), and the key sections below it are its keys.
// Key sections above the first token section are then refused.
//
// Relative paths are taken from the configuration file's directory. The
// file's grammar is that of the library's client configuration, with "#"
// comment lines too (see ini_sections.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarn::catalogue {

struct KeyConfig {
  std::string label;
  std::string guid;  // empty when SPID, KEY_ID and CONTENT_ID name the operation
  std::string spid;
  std::optional<std::uint32_t> keyId;
  std::string contentId;
  std::string certificatePath;

  // The public key is fetched from the server by SPID and Key ID.
  bool fetchesPublicKey() const { return !spid.empty() && keyId.has_value(); }
};

struct TokenConfig {
  std::string clientConfig;
  std::string tokenLabel = "ZARN";
  std::string accountName;  // "" leaves the choice to the library
  std::uint32_t pendingTimeoutMs = 120000;
  std::uint32_t pollIntervalMs = 1000;
  std::string certificateDir;
  std::vector<KeyConfig> keys;  // none: the keys are found at the service
};

struct ModuleConfig {
  std::string path;
  std::vector<TokenConfig> tokens;  // at least one
};

// Reads and checks the file. On failure `error` says what is wrong, naming
// the key (the section) where one is concerned.
bool readModuleConfig(const std::string& path, ModuleConfig& config, std::string& error);

}  // namespace zarn::catalogue
