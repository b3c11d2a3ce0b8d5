#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/base/result.h"

// Steam's text key-value format (".vdf", ".acf"): read only, never written.
namespace vdf {

// One lexical token: an opening brace, a closing brace or a string (quoted or bare, decoded).
struct Token {
  enum class Kind { Open, Close, Str };
  Kind kind;
  std::string text;  // only for Str
};

struct Entry;

// A text, or an object: entries in file order, duplicate keys kept as they stand.
class Value {
 public:
  using Str = std::string;
  using Obj = std::vector<Entry>;

  Value(Str text);     // NOLINT: implicit by design
  Value(Obj entries);  // NOLINT

  bool is_str() const { return data_.index() == 0; }
  bool is_obj() const { return data_.index() == 1; }
  // Null when the value is of the other kind.
  const Str* as_str() const { return std::get_if<Str>(&data_); }
  const Obj* as_obj() const { return std::get_if<Obj>(&data_); }

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<Str, Obj> data_;
};

struct Entry {
  std::string key;
  Value value;
};

// Defined here, where an entry is a complete type.
inline Value::Value(Str text) : data_(std::move(text)) {}
inline Value::Value(Obj entries) : data_(std::move(entries)) {}

// Objects deeper than this are refused: the reader is recursive and reads files from outside.
inline constexpr std::size_t kMaxDepth = 100;

// The whole text (UTF-8) as tokens, or the error of an unterminated quoted string.
base::Result<std::vector<Token>> tokenize(std::string_view text);

// The whole text as the root object holding the top-level pairs, or one error text. Text that
// is not UTF-8 and objects nested deeper than kMaxDepth are errors as well.
base::Result<Value> parse(std::string_view text);

// The value of the first entry whose key equals `key` ignoring ASCII case (only A-Z and a-z
// match each other); null when there is none or `value` is a text. The pointer overload
// passes a null through, so a path of keys is followed with one call per key.
const Value* get(const Value& value, std::string_view key);
const Value* get(const Value* value, std::string_view key);

// Unicode White_Space, the separator between tokens.
bool is_white_space(char32_t c);

}  // namespace vdf
