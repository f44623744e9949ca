#include "library_documents.h"

#include <cctype>
#include <cstdlib>

#include "json_value.h"

namespace zarn::catalogue {

namespace {

std::string normalizedHex(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t");
  std::string digits =
      first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
    digits = digits.substr(2);
  for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

std::optional<std::uint32_t> keyIdOf(const JsonValue& value) {
  if (value.isNumber()) {
    const double number = value.number();
    if (number >= 0 && number <= 4294967295.0 &&
        number == static_cast<double>(static_cast<std::uint32_t>(number)))
      return static_cast<std::uint32_t>(number);
    return std::nullopt;
  }
  const std::string& text = value.string();
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict Base64 with padding; false for anything else.
bool decodeBase64(const std::string& text, Bytes& out) {
  out.clear();
  if (text.size() % 4 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int a = base64Digit(text[i]);
    const int b = base64Digit(text[i + 1]);
    const bool pad2 = last && text[i + 2] == '=' && text[i + 3] == '=';
    const bool pad1 = last && !pad2 && text[i + 3] == '=';
    const int c = pad2 ? 0 : base64Digit(text[i + 2]);
    const int d = pad1 || pad2 ? 0 : base64Digit(text[i + 3]);
    if (a < 0 || b < 0 || c < 0 || d < 0) return false;
    const unsigned long group =
        (static_cast<unsigned long>(a) << 18) | (static_cast<unsigned long>(b) << 12) |
        (static_cast<unsigned long>(c) << 6) | static_cast<unsigned long>(d);
    out.push_back(static_cast<unsigned char>(group >> 16));
    if (!pad2) out.push_back(static_cast<unsigned char>(group >> 8));
    if (!pad1 && !pad2) out.push_back(static_cast<unsigned char>(group));
  }
  return true;
}

}  // namespace

bool readSignDocument(const std::string& text, SignDocument& document) {
  JsonValue top;
  if (!JsonValue::parse(text, top) || top.type() != JsonValue::Type::Object) return false;
  const JsonValue& wrapped = top["sign_request"];
  const JsonValue& request = wrapped.type() == JsonValue::Type::Object ? wrapped : top;
  document.status = request["status"].string();
  document.requestId = request["id"].string();
  if (!decodeBase64(request["signature"].string(), document.signature)) document.signature.clear();
  return !document.status.empty();
}

std::vector<UseCase> readUseCases(const std::string& kvbPermissions) {
  std::vector<UseCase> found;
  JsonValue top;
  if (!JsonValue::parse(kvbPermissions, top)) return found;
  for (const JsonValue& project : top["UserRights"].array()) {
    for (const JsonValue& useCase : project["UseCases"].array()) {
      UseCase entry;
      entry.name = useCase["Name"].string();
      entry.guid = useCase["guid"].string();
      entry.spid = project["SPID"].string();
      entry.keyId = keyIdOf(useCase["KeyID"]);
      entry.contentId = useCase["ContentID"].string();
      found.push_back(std::move(entry));
    }
  }
  return found;
}

std::vector<std::string> findUseCases(const std::vector<UseCase>& useCases, const std::string& spid,
                                      std::uint32_t keyId, const std::string& contentId) {
  std::vector<std::string> guids;
  const std::string wantedSpid = normalizedHex(spid);
  const std::string wantedContent = normalizedHex(contentId);
  for (const UseCase& useCase : useCases) {
    if (normalizedHex(useCase.spid) == wantedSpid && useCase.keyId == keyId &&
        normalizedHex(useCase.contentId) == wantedContent)
      guids.push_back(useCase.guid);
  }
  return guids;
}

std::vector<ListedAccount> readAccountListing(const std::string& listing) {
  std::vector<ListedAccount> accounts;
  JsonValue top;
  if (!JsonValue::parse(listing, top)) return accounts;
  for (const JsonValue& account : top["accounts"].array()) {
    ListedAccount entry;
    entry.user = account["username"].string();
    entry.isDefault = account["default"].boolean();
    entry.passwordPersisted = account["is_persisted"].boolean();
    if (!entry.user.empty()) accounts.push_back(std::move(entry));
  }
  return accounts;
}

}  // namespace zarn::catalogue
