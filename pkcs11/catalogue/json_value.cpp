/*
 * Parses JSON by recursive descent into a tree of JsonValue. JsonValue::parse runs a JsonParser
 * over the text; its methods share one position, move it past what they have read and return false
 * at a fault, which ends the whole parse. Reading the tree does not fail: a value of another type
 * gives a fallback or an empty result, and a missing member gives a shared null value, so lookups
 * can be chained without checks.
 */
#include "json_value.h"

#include <cstdlib>

namespace zarn::catalogue {

namespace {

// Bounds the recursion of parseValue, and so the stack that a document can use. The outermost
// value has depth 0; one at depth 65 is refused.
constexpr int kMaxDepth = 64;

const JsonValue& nullValue() {
  static const JsonValue value;
  return value;
}

void appendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // Four, six and six bits: 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

// Not in the unnamed namespace, because JsonValue names this class as its friend; a class in there
// would be a different one, without access to the private fields.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool document(JsonValue& value) {
    if (!parseValue(value, 0)) return false;
    skipSpace();
    return at_ == text_.size();
  }

 private:
  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Moves on only when the whole word matches, so the caller can try one word after another from
  // the same place.
  bool literal(const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
      if (at_ + i >= text_.size() || text_[at_ + i] != word[i]) return false;
    }
    at_ += i;
    return true;
  }

  bool hex4(unsigned long& code) {
    if (at_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9') {
        code |= static_cast<unsigned long>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        code |= static_cast<unsigned long>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        code |= static_cast<unsigned long>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Expects the position at the opening quote, which it skips unchecked, and appends to out, which
  // the callers pass empty.
  bool parseString(std::string& out) {
    ++at_;  // the opening quote
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of 0x80 and above would be negative and be
      // refused as control characters. They are copied as they stand.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escape = text_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned long code = 0;
          if (!hex4(code)) return false;
          // A high surrogate must be followed at once by an escaped low one, and the two make one
          // character: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low one on
          // its own is refused below.
          if (code >= 0xD800 && code < 0xDC00) {
            unsigned long low = 0;
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
          }
          appendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool parseNumber(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    // Also the end for a character that starts no JSON value: parseValue comes here last, and
    // without digits it is refused.
    if (at_ == digits) return false;
    if (at_ < text_.size() && text_[at_] == '.') {
      const std::size_t fraction = ++at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == fraction) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      const std::size_t exponent = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      if (at_ == exponent) return false;
    }
    value.type_ = JsonValue::Type::Number;
    // The copy holds only characters checked above, so strtod does not see the other forms it
    // knows, such as hex numbers or "inf".
    value.number_ = std::strtod(text_.substr(start, at_ - start).c_str(), nullptr);
    return true;
  }

  // Needs a fresh value: null leaves it untouched and false sets only the type, both relying on
  // the defaults. Objects and arrays pass new elements down, and JsonValue::parse resets the
  // outermost value.
  bool parseValue(JsonValue& value, int depth) {
    if (depth > kMaxDepth) return false;
    skipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      value.type_ = JsonValue::Type::Object;
      skipSpace();
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      for (;;) {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '"') return false;
        std::pair<std::string, JsonValue> member;
        if (!parseString(member.first)) return false;
        skipSpace();
        if (at_ >= text_.size() || text_[at_++] != ':') return false;
        if (!parseValue(member.second, depth + 1)) return false;
        value.members_.push_back(std::move(member));
        skipSpace();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '}') {
          ++at_;
          return true;
        }
        if (text_[at_++] != ',') return false;
      }
    }
    if (c == '[') {
      ++at_;
      value.type_ = JsonValue::Type::Array;
      skipSpace();
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      for (;;) {
        JsonValue element;
        if (!parseValue(element, depth + 1)) return false;
        value.array_.push_back(std::move(element));
        skipSpace();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == ']') {
          ++at_;
          return true;
        }
        if (text_[at_++] != ',') return false;
      }
    }
    if (c == '"') {
      value.type_ = JsonValue::Type::String;
      return parseString(value.string_);
    }
    if (literal("true")) {
      value.type_ = JsonValue::Type::Bool;
      value.bool_ = true;
      return true;
    }
    if (literal("false")) {
      value.type_ = JsonValue::Type::Bool;
      return true;
    }
    if (literal("null")) return true;
    return parseNumber(value);
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

const std::string& JsonValue::string() const {
  static const std::string empty;
  return type_ == Type::String ? string_ : empty;
}

const std::vector<JsonValue>& JsonValue::array() const {
  static const std::vector<JsonValue> empty;
  return type_ == Type::Array ? array_ : empty;
}

const JsonValue& JsonValue::operator[](const char* name) const {
  // A value that is not an object has no members, so the search ends at the null value.
  for (auto member = members_.rbegin(); member != members_.rend(); ++member) {
    if (member->first == name) return member->second;
  }
  return nullValue();
}

bool JsonValue::parse(const std::string& text, JsonValue& value) {
  value = JsonValue{};
  JsonParser parser(text);
  if (parser.document(value)) return true;
  // Drops what was read before the fault, so the caller does not see half a tree.
  value = JsonValue{};
  return false;
}

}  // namespace zarn::catalogue
