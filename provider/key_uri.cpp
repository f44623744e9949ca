/*
 * Turns the text of a pkcs11: or zarn: URI into a KeyUri, and a KeyUri back into words for
 * messages. parseKeyUri picks the parser by scheme and puts the whole URI in front of any error
 * the parser reports. Both parsers split the raw text first and percent-decode the pieces
 * afterwards, so an escaped separator stays part of a value. A part that the URI does not give
 * stays unset.
 */
#include "key_uri.h"

#include <cctype>

namespace zarn::provider {

namespace {

constexpr std::string_view kPkcs11 = "pkcs11:";
constexpr std::string_view kZarn = "zarn:";

// Ignores case in text only, so prefix must be lower case: "PKCS11:" matches kPkcs11.
bool startsWith(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes each escape to one byte, so the result may hold any byte, zero included: "%9b" gives 9 *
// 16 + 11 = 155. On failure, out keeps what was decoded so far.
bool percentDecode(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%4" at the end yields -1 here and is refused.
    const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      error = "a '%' is not followed by two hex digits";
      return false;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// An id written as a GUID ("9b2e4c60-1f3a-...") or as plain hex digits.
bool readIdText(const std::string& text, Bytes& id) {
  std::string digits;
  for (const char c : text) {
    if (c == '-') continue;
    if (hexValue(c) < 0) return false;
    digits += c;
  }
  // Two digits make a byte, so an odd count is refused, as is a text of dashes alone. Dashes are
  // dropped wherever they stand: "9b2e-4c" gives the bytes 9b 2e 4c.
  if (digits.empty() || digits.size() % 2 != 0) return false;
  id.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    id.push_back(static_cast<unsigned char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1])));
  }
  return true;
}

bool readType(const std::string& value, ObjectType& type, std::string& error) {
  if (value == "private") {
    type = ObjectType::PrivateKey;
  } else if (value == "public") {
    type = ObjectType::PublicKey;
  } else if (value == "cert") {
    type = ObjectType::Certificate;
  } else {
    error = "type=" + value + " names no object of a signing key (private, public or cert)";
    return false;
  }
  return true;
}

bool parsePkcs11(std::string_view rest, KeyUri& parsed, std::string& error) {
  // Without a '?', find returns npos and substr takes the whole rest as the path.
  const std::size_t query = rest.find('?');
  const std::string_view path = rest.substr(0, query);
  std::size_t start = 0;
  // Using <= lets an empty path or a trailing ';' reach the empty attribute below, which ends the
  // loop. After a last attribute without ';', start is size + 1 and the loop stops here. An empty
  // path thus succeeds and leaves every part unset.
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view attribute = path.substr(start, end - start);
    start = end + 1;
    if (attribute.empty()) {
      if (end == path.size()) break;
      continue;
    }
    const std::size_t equals = attribute.find('=');
    if (equals == std::string_view::npos) {
      error = "the attribute \"" + std::string(attribute) + "\" has no value";
      return false;
    }
    const std::string name(attribute.substr(0, equals));
    std::string value;
    if (!percentDecode(attribute.substr(equals + 1), value, error)) return false;
    // Sets the error and returns false when the attribute was already given, so a repeated one is
    // refused rather than overwriting the first.
    auto once = [&](bool given) {
      if (given) error = "the attribute " + name + " is given twice";
      return !given;
    };
    if (name == "token") {
      if (!once(parsed.token.has_value())) return false;
      parsed.token = value;
    } else if (name == "object") {
      if (!once(parsed.label.has_value())) return false;
      parsed.label = value;
    } else if (name == "id") {
      if (!once(parsed.id.has_value())) return false;
      // The decoded bytes are the id itself, not hex text: "id=%9b%2e" here equals "id=9b2e" in a
      // zarn: URI.
      parsed.id = bytesOf(value);
    } else if (name == "type") {
      // readType never yields Any, so any other value means a type was already given.
      if (!once(parsed.type != ObjectType::Any)) return false;
      if (!readType(value, parsed.type, error)) return false;
    } else {
      error = "the attribute " + name + " is not supported (token, object, id and type are)";
      return false;
    }
  }
  return true;
}

bool parseZarn(std::string_view rest, KeyUri& parsed, std::string& error) {
  std::string_view key = rest;
  // Only the first '/' separates: "ZARN/a/b" is token ZARN, label a/b.
  const std::size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    std::string token;
    if (!percentDecode(rest.substr(0, slash), token, error)) return false;
    // An empty token, as in "zarn:/release", leaves the token unset and so matches any.
    if (!token.empty()) parsed.token = token;
    key = rest.substr(slash + 1);
  }
  if (key.empty()) {
    error = "names no key (zarn:TOKEN/LABEL or zarn:TOKEN/id=ID)";
    return false;
  }
  std::string value;
  // Tested before decoding, so a label that itself begins with "id=" can be written "id%3D...".
  if (key.substr(0, 3) == "id=") {
    if (!percentDecode(key.substr(3), value, error)) return false;
    Bytes id;
    if (!readIdText(value, id)) {
      error = "the id \"" + value + "\" is neither a GUID nor hex digits";
      return false;
    }
    parsed.id = id;
  } else {
    if (!percentDecode(key, value, error)) return false;
    parsed.label = value;
  }
  return true;
}

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

}  // namespace

bool isKeyUri(std::string_view uri) { return startsWith(uri, kPkcs11) || startsWith(uri, kZarn); }

bool parseKeyUri(std::string_view uri, KeyUri& parsed, std::string& error) {
  // Clears what an earlier parse left. After a failure parsed may be partly filled, so use it only
  // on success.
  parsed = KeyUri{};
  bool ok = false;
  if (startsWith(uri, kPkcs11)) {
    ok = parsePkcs11(uri.substr(kPkcs11.size()), parsed, error);
  } else if (startsWith(uri, kZarn)) {
    ok = parseZarn(uri.substr(kZarn.size()), parsed, error);
  } else {
    error = "the scheme is neither pkcs11: nor zarn:";
  }
  if (!ok) error = "the URI " + std::string(uri) + ": " + error;
  return ok;
}

// Lists the parts that are set, quoting token and label and writing the id as hex; the type is not
// mentioned.
std::string describe(const KeyUri& uri) {
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (uri.token) add("token \"" + *uri.token + "\"");
  if (uri.label) add("label \"" + *uri.label + "\"");
  if (uri.id) add("id " + hex(*uri.id));
  return text.empty() ? std::string("any key") : text;
}

}  // namespace zarn::provider
