// A small reader of the JSON documents the library hands out (sign request
// documents, permissions, account listings), so that the catalogue needs
// no Qt. Strict: one document, no trailing text, nesting at most 64 deep.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zarn::catalogue {

class JsonValue {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };

  Type type() const { return type_; }
  bool isString() const { return type_ == Type::String; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isBool() const { return type_ == Type::Bool; }

  // The value, or the fallback for a value of another type.
  bool boolean(bool fallback = false) const { return type_ == Type::Bool ? bool_ : fallback; }
  double number(double fallback = 0) const { return type_ == Type::Number ? number_ : fallback; }
  const std::string& string() const;            // "" for a value that is not a string
  const std::vector<JsonValue>& array() const;  // empty for a value that is not an array

  // The member `name` of an object; a null value when there is none (the
  // last one when a name is given twice).
  const JsonValue& operator[](const char* name) const;

  // False for text that is not exactly one JSON document.
  static bool parse(const std::string& text, JsonValue& value);

 private:
  friend class JsonParser;
  Type type_ = Type::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> array_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

}  // namespace zarn::catalogue
