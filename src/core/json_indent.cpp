#include "core/json_indent.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zarn {

namespace {

constexpr int kMaxDepth = 128;
constexpr int kMaxIntegerDigits = 15;

class Indenter {
 public:
  Indenter(const char* begin, const char* end, qint64 maxSize)
      : at_(begin),
        end_(end),
        maxSize_(maxSize),
        scratch_(kMaxDepth + 1),
        members_(kMaxDepth + 1) {}

  bool document(QByteArray* out) {
    skipBlanks();
    if (at_ == end_ || (*at_ != '{' && *at_ != '[')) {
      return false;
    }
    if (!value(0, out)) {
      return false;
    }
    skipBlanks();
    if (at_ != end_) {
      return false;
    }
    out->append('\n');
    return out->size() <= maxSize_;
  }

 private:
  // One member of an object as written: its key (raw, without quotes) and
  // where its "key": value text lies in the object's scratch buffer.
  struct Member {
    const char* key;
    int keyLength;
    int start;
    int length;
  };

  void skipBlanks() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
      ++at_;
    }
  }

  static void indent(QByteArray* out, int level) {
    static const QByteArray blanks(4 * (kMaxDepth + 1), ' ');
    out->append(blanks.constData(), 4 * level);
  }

  bool tooLarge(const QByteArray& out) const { return out.size() > maxSize_; }

  bool value(int level, QByteArray* out) {
    if (at_ == end_) {
      return false;
    }
    switch (*at_) {
      case '{':
        return object(level, out);
      case '[':
        return array(level, out);
      case '"':
        return string(out, false, nullptr, nullptr);
      case 't':
        return literal("true", out);
      case 'f':
        return literal("false", out);
      case 'n':
        return literal("null", out);
      default:
        return integer(out);
    }
  }

  bool literal(const char* word, QByteArray* out) {
    const auto length = static_cast<std::ptrdiff_t>(std::strlen(word));
    if (end_ - at_ < length || std::memcmp(at_, word, static_cast<size_t>(length)) != 0) {
      return false;
    }
    out->append(word, static_cast<int>(length));
    at_ += length;
    return true;
  }

  bool integer(QByteArray* out) {
    const char* start = at_;
    if (at_ != end_ && *at_ == '-') {
      ++at_;
    }
    const char* digits = at_;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      ++at_;
    }
    const auto count = at_ - digits;
    if (count == 0 || count > kMaxIntegerDigits || (count > 1 && *digits == '0') ||
        (count == 1 && *digits == '0' && digits != start)) {
      return false;  // not an integer of JSON, "-0", or too long to be exact
    }
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) {
      return false;
    }
    out->append(start, static_cast<int>(at_ - start));
    return true;
  }

  // A string, written as Qt writes it: "\/" becomes "/", the other escapes
  // stay. A key (asKey) must hold no escape; its raw text is returned.
  bool string(QByteArray* out, bool asKey, const char** key, int* keyLength) {
    ++at_;  // the opening quote
    const char* start = at_;
    out->append('"');
    const char* run = at_;
    while (true) {
      if (at_ == end_) {
        return false;
      }
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte == '"') {
        break;
      }
      if (byte < 0x20 || byte >= 0x7F) {
        return false;
      }
      if (byte == '\\') {
        if (asKey || end_ - at_ < 2) {
          return false;
        }
        const char escaped = at_[1];
        if (escaped == '/') {
          out->append(run, static_cast<int>(at_ - run));
          out->append('/');
          at_ += 2;
          run = at_;
          continue;
        }
        if (std::strchr("\"\\bfnrt", escaped) == nullptr || escaped == '\0') {
          return false;
        }
        at_ += 2;
        continue;
      }
      ++at_;
    }
    out->append(run, static_cast<int>(at_ - run));
    if (asKey) {
      *key = start;
      *keyLength = static_cast<int>(at_ - start);
    }
    ++at_;  // the closing quote
    out->append('"');
    return true;
  }

  bool array(int level, QByteArray* out) {
    if (level >= kMaxDepth) {
      return false;
    }
    ++at_;
    out->append("[\n", 2);
    skipBlanks();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      indent(out, level);
      out->append(']');
      return true;
    }
    while (true) {
      indent(out, level + 1);
      skipBlanks();
      if (!value(level + 1, out) || tooLarge(*out)) {
        return false;
      }
      skipBlanks();
      if (at_ == end_) {
        return false;
      }
      if (*at_ == ',') {
        ++at_;
        out->append(",\n", 2);
        continue;
      }
      if (*at_ != ']') {
        return false;
      }
      ++at_;
      out->append('\n');
      indent(out, level);
      out->append(']');
      return true;
    }
  }

  bool object(int level, QByteArray* out) {
    if (level >= kMaxDepth) {
      return false;
    }
    ++at_;
    skipBlanks();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      out->append("{\n", 2);
      indent(out, level);
      out->append('}');
      return true;
    }
    // Members are written to a buffer of this level, then in key order. The
    // buffer keeps its room from one object to the next (reserve() makes
    // resize(0) keep it).
    QByteArray& text = scratch_[static_cast<size_t>(level)];
    std::vector<Member>& members = members_[static_cast<size_t>(level)];
    if (text.capacity() < 4096) {
      text.reserve(4096);
    }
    text.resize(0);
    members.clear();
    bool sorted = true;
    while (true) {
      skipBlanks();
      if (at_ == end_ || *at_ != '"') {
        return false;
      }
      Member member{};
      member.start = text.size();
      indent(&text, level + 1);
      if (!string(&text, true, &member.key, &member.keyLength)) {
        return false;
      }
      skipBlanks();
      if (at_ == end_ || *at_ != ':') {
        return false;
      }
      ++at_;
      text.append(": ", 2);
      skipBlanks();
      if (!value(level + 1, &text) || tooLarge(text)) {
        return false;
      }
      member.length = text.size() - member.start;
      if (!members.empty() && !less(members.back(), member)) {
        sorted = false;
      }
      members.push_back(member);
      skipBlanks();
      if (at_ == end_) {
        return false;
      }
      if (*at_ == ',') {
        ++at_;
        continue;
      }
      if (*at_ != '}') {
        return false;
      }
      ++at_;
      break;
    }
    if (!sorted) {
      std::vector<Member> order = members;
      std::sort(order.begin(), order.end(), less);
      for (size_t i = 1; i < order.size(); ++i) {
        if (!less(order[i - 1], order[i])) {
          return false;  // a key twice: Qt keeps the last, and leaks the first
        }
      }
      members.swap(order);
    }
    out->append("{\n", 2);
    for (size_t i = 0; i < members.size(); ++i) {
      out->append(text.constData() + members[i].start, members[i].length);
      out->append(i + 1 < members.size() ? ",\n" : "\n");
    }
    indent(out, level);
    out->append('}');
    return !tooLarge(*out);
  }

  // Keys of printable ASCII: byte order is Qt's order of UTF-16 units.
  static bool less(const Member& a, const Member& b) {
    const int common = std::min(a.keyLength, b.keyLength);
    const int compared = std::memcmp(a.key, b.key, static_cast<size_t>(common));
    return compared < 0 || (compared == 0 && a.keyLength < b.keyLength);
  }

  const char* at_;
  const char* end_;
  qint64 maxSize_;
  // Per nesting level: the text of an object's members and where each lies.
  std::vector<QByteArray> scratch_;
  std::vector<std::vector<Member>> members_;
};

}  // namespace

bool indentLikeQt(const QByteArray& text, qint64 maxSize, QByteArray* out) {
  const char* begin = text.constData();
  const char* nul =
      static_cast<const char*>(std::memchr(begin, '\0', static_cast<size_t>(text.size())));
  const char* end = nul != nullptr ? nul : begin + text.size();
  out->clear();
  out->reserve(static_cast<int>(std::min<qint64>(maxSize, (end - begin) + (end - begin) / 4 + 64)));
  Indenter indenter(begin, end, maxSize);
  return indenter.document(out);
}

}  // namespace zarn
