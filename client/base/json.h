#pragma once

// Strict JSON: one parser and one typed reader for every record the launcher reads.
//
// parse() refuses what a lenient reader lets through: a byte-order mark, a member repeated in
// an object, invalid UTF-8, a NUL byte anywhere, anything but white space after the value, and
// nesting deeper than kMaxDepth. Every document it answers is that shallow, so code may walk or
// copy one recursively (nlohmann's copies and dump() do). decode<T>() then reads
// the document into a typed record; integers must fit their type exactly (no fractions, no
// negatives for unsigned fields, nothing beyond the width) and records list their members in a
// `decode_fields(ObjectReader&, T&)` function found by argument-dependent lookup.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/base/result.h"

namespace base::json {

// Objects keep their members in document order.
using Value = nlohmann::ordered_json;

// The deepest nesting of arrays and objects parse() takes: the records of the launcher need a
// handful of levels.
inline constexpr std::size_t kMaxDepth = 64;

// What parse() does with a member that an object repeats. Records of the launcher refuse it; a
// few files written by hand or by older versions count the last occurrence instead. With `keep`
// every occurrence stays in the document: records read from it still refuse a repeated member,
// while maps (std::map members) take the last one.
enum class Repeated { refuse, last_wins, keep };

Result<Value> parse(std::string_view text, Repeated repeated = Repeated::refuse);

// Where a value sits in a document, for messages ("files[3].size"). Lives on the stack of the
// reader; the text is only formed when something fails.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool is_index = false;

  Path child(std::string_view k) const { return Path{this, k, 0, false}; }
  Path element(std::size_t i) const { return Path{this, {}, i, true}; }
  std::string text() const;
};

// "{path}: {message}", or the message alone at the top level.
Error error_at(const Path& path, std::string_view message);
// A description of a value for messages: "string \"ab\"", "number -1", "array".
std::string describe(const Value& value);

class ObjectReader;

Result<void> read(const Value& v, bool& out, const Path& path);
Result<void> read(const Value& v, std::string& out, const Path& path);
Result<void> read(const Value& v, std::uint32_t& out, const Path& path);
Result<void> read(const Value& v, std::uint64_t& out, const Path& path);
Result<void> read(const Value& v, std::int32_t& out, const Path& path);
Result<void> read(const Value& v, std::int64_t& out, const Path& path);
Result<void> read(const Value& v, double& out, const Path& path);
// The value as it stands, for members whose shape is checked later.
Result<void> read(const Value& v, Value& out, const Path& path);

template <class T>
Result<void> read(const Value& v, std::optional<T>& out, const Path& path);
template <class T>
Result<void> read(const Value& v, std::vector<T>& out, const Path& path);
template <class T>
Result<void> read(const Value& v, std::map<std::string, T>& out, const Path& path);

template <class T>
concept Record = requires(ObjectReader& r, T& t) {
  decode_fields(r, t);
};

// An enumeration stored as one of a fixed set of texts, compared exactly. Its namespace declares
// `std::span<const EnumText<E>> enum_texts(E)`, found by argument-dependent lookup.
template <class E>
struct EnumText {
  E value;
  std::string_view text;
};

template <class E>
concept Enumeration = std::is_enum_v<E> && requires(E e) {
  { enum_texts(e) } -> std::convertible_to<std::span<const EnumText<E>>>;
};

// The text of an enumerator (empty for a value outside the table).
template <Enumeration E>
std::string_view enum_text(E value) {
  for (const auto& entry : enum_texts(value)) {
    if (entry.value == value) return entry.text;
  }
  return {};
}

// The index of the string `v` among `texts`, or the reason it is none of them.
Result<std::size_t> read_enum_index(const Value& v, std::span<const std::string_view> texts,
                                    const Path& path);

template <Enumeration E>
Result<void> read(const Value& v, E& out, const Path& path) {
  const auto table = enum_texts(out);
  std::vector<std::string_view> texts;
  texts.reserve(table.size());
  for (const auto& entry : table) texts.push_back(entry.text);
  ASSIGN_OR_RETURN(std::size_t index, read_enum_index(v, texts, path));
  out = table[index].value;
  return ok();
}

template <Record T>
Result<void> read(const Value& v, T& out, const Path& path);

// Reads the members of one object. The first failure is kept and later calls do nothing;
// finish() answers it. Members the record does not ask for are skipped unless
// reject_unknown() was called.
class ObjectReader {
 public:
  ObjectReader(const Value& value, const Path& path);

  ObjectReader& reject_unknown() {
    reject_unknown_ = true;
    return *this;
  }

  // A member that must be present.
  template <class T>
  ObjectReader& required(std::string_view key, T& out) {
    return member(key, out, true);
  }
  // A member that may be absent; `out` keeps its value then.
  template <class T>
  ObjectReader& optional(std::string_view key, T& out) {
    return member(key, out, false);
  }
  // Records a failure of the caller's own check on the record.
  void fail(Error error) {
    if (!error_) error_ = std::move(error);
  }

  bool failed() const { return error_.has_value(); }
  const Path& path() const { return path_; }
  Result<void> finish();

 private:
  template <class T>
  ObjectReader& member(std::string_view key, T& out, bool required) {
    if (error_) return *this;
    known_.push_back(key);
    const Value* v = find(key);
    if (v == nullptr) {
      if (required) error_ = error_at(path_, "missing member `" + std::string(key) + "`");
      return *this;
    }
    auto result = read(*v, out, path_.child(key));
    if (!result) error_ = std::move(result).error();
    return *this;
  }
  const Value* find(std::string_view key) const;

  const Value& value_;
  Path path_;
  std::vector<std::string_view> known_;
  std::optional<Error> error_;
  bool reject_unknown_ = false;
};

template <class T>
Result<void> read(const Value& v, std::optional<T>& out, const Path& path) {
  if (v.is_null()) {
    out.reset();
    return ok();
  }
  T inner{};
  RETURN_IF_ERROR(read(v, inner, path));
  out = std::move(inner);
  return ok();
}

template <class T>
Result<void> read(const Value& v, std::vector<T>& out, const Path& path) {
  if (!v.is_array()) return error_at(path, "expected an array, found " + describe(v));
  out.clear();
  out.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    RETURN_IF_ERROR(read(v[i], item, path.element(i)));
    out.push_back(std::move(item));
  }
  return ok();
}

// A later member with the same key (only possible from documents not read by parse()) wins.
template <class T>
Result<void> read(const Value& v, std::map<std::string, T>& out, const Path& path) {
  if (!v.is_object()) return error_at(path, "expected an object, found " + describe(v));
  out.clear();
  for (auto it = v.begin(); it != v.end(); ++it) {
    T item{};
    RETURN_IF_ERROR(read(it.value(), item, path.child(it.key())));
    out.insert_or_assign(it.key(), std::move(item));
  }
  return ok();
}

template <Record T>
Result<void> read(const Value& v, T& out, const Path& path) {
  ObjectReader reader(v, path);
  if (!reader.failed()) decode_fields(reader, out);
  return reader.finish();
}

// Reads a whole value into a T.
template <class T>
Result<T> decode(const Value& v) {
  T out{};
  Path root;
  RETURN_IF_ERROR(read(v, out, root));
  return out;
}

// parse() and then decode().
template <class T>
Result<T> parse_as(std::string_view text, Repeated repeated = Repeated::refuse) {
  ASSIGN_OR_RETURN(Value v, parse(text, repeated));
  return decode<T>(v);
}

}  // namespace base::json
