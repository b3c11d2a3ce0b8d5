/*
 * Turns JSON text into a document through SAX events, then reads typed values out of it. parse()
 * rejects certain bytes up front and drives StrictBuilder, which keeps a stack of open containers
 * and checks an object's keys as it closes. The scalar read() overloads check kind, and for
 * integers range, before writing their output. ObjectReader holds the first failure of a record
 * until finish() hands it over. Path nodes link back to their parents and become text only for a
 * message.
 */
#include "client/base/json.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include <fmt/format.h>

namespace base::json {
namespace {

using Members = Value::object_t;

// The member at a position (ordered_json's operator[] looks a key up instead).
template <class M>
auto& member_at(M& members, std::size_t position) {
  return *(members.begin() + static_cast<std::ptrdiff_t>(position));
}

// Below this many members scanning finds a repeated key faster than sorting.
constexpr std::size_t kScanLimit = 16;

// The positions of the members sorted by key, equal keys in document order: n log n however
// the keys are chosen.
std::vector<std::size_t> positions_by_key(const Members& members) {
  std::vector<std::size_t> order(members.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&members](std::size_t a, std::size_t b) {
    const int keys = member_at(members, a).first.compare(member_at(members, b).first);
    // The tie on position gives std::sort the stable order both callers rely on: keys b, a, b come
    // out as positions 1, 0, 2.
    return keys != 0 ? keys < 0 : a < b;
  });
  return order;
}

// The position of the first member that repeats an earlier one's key.
std::optional<std::size_t> first_repeated(const Members& members) {
  if (members.size() < kScanLimit) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (member_at(members, j).first == member_at(members, i).first) return i;
      }
    }
    return std::nullopt;
  }
  const auto order = positions_by_key(members);
  std::optional<std::size_t> first;
  // Equal keys are now neighbours, so an entry that matches its predecessor is a repeat. Groups
  // come in key order, not document order, hence the search for the smallest position: keys b, b,
  // a, a sort to 2, 3, 0, 1, the repeats met are 3 and then 1, and the answer is 1.
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (member_at(members, order[i]).first == member_at(members, order[i - 1]).first &&
        (!first || order[i] < *first)) {
      first = order[i];
    }
  }
  return first;
}

// Keeps one member per key, where the key first stands, with the value it has last.
void keep_last_of_repeated(Members& members) {
  if (!first_repeated(members)) return;
  const auto order = positions_by_key(members);
  std::vector<bool> dropped(members.size(), false);
  // Each pass handles one run of equal keys. With a=1, b=2, a=3 the order is 0, 2, 1: position 2
  // is dropped, its value 3 moves to position 0, and the result is a=3, b=2.
  for (std::size_t group = 0; group < order.size();) {
    std::size_t end = group + 1;
    while (end < order.size() &&
           member_at(members, order[end]).first == member_at(members, order[group]).first) {
      dropped[order[end++]] = true;
    }
    if (end - group > 1) {
      member_at(members, order[group]).second =
          std::move(member_at(members, order[end - 1]).second);
    }
    group = end;
  }
  // One rebuild keeps this linear, where erasing members singly would shift the rest each time.
  // Keys are copied because ordered_json stores them const; values can be moved.
  Members kept;
  kept.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!dropped[i])
      kept.emplace_back(member_at(members, i).first, std::move(member_at(members, i).second));
  }
  members.swap(kept);
}

// Builds the document like nlohmann's own DOM parser, but refuses deep nesting and deals with
// repeated members once an object is complete. Members are appended to the object's storage
// directly: ordered_json's own insert searches linearly, which a map of ten thousand paths
// would feel.
class StrictBuilder : public nlohmann::json_sax<Value> {
 public:
  StrictBuilder(Value& root, Repeated repeated) : root_(root), repeated_(repeated) {}

  bool null() override { return put(Value(nullptr)); }
  bool boolean(bool v) override { return put(Value(v)); }
  bool number_integer(number_integer_t v) override { return put(Value(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Value(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Value(v)); }
  bool string(string_t& v) override { return put(Value(std::move(v))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Value::object()); }
  // The key waits here until its value or container arrives, and put_container() then moves it
  // into the object.
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override {
    // The reference outlives the pop because the object itself sits in its parent's storage or in
    // the root. Inner objects close first, so their repeats are reported before those of the outer
    // one.
    auto& members = stack_.back()->get_ref<Members&>();
    stack_.pop_back();
    if (repeated_ == Repeated::refuse) {
      if (auto repeated = first_repeated(members)) {
        return fail(fmt::format("repeated member `{}`", member_at(members, *repeated).first));
      }
    } else if (repeated_ == Repeated::last_wins) {
      keep_last_of_repeated(members);
    }
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep its position and reason.
    if (auto close = what.find("] "); what.starts_with("[json.exception.") && close != what.npos) {
      what.remove_prefix(close + 2);
    }
    return fail(std::string(what));
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  // The depth is checked before anything is stored: with 64 containers open, the next one is
  // refused and parsing stops.
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      return fail(fmt::format("nested deeper than {} levels", kMaxDepth));
    }
    Value* v = put_container(std::move(container));
    if (v == nullptr) return false;
    stack_.push_back(v);
    return true;
  }

  bool put(Value v) { return put_container(std::move(v)) != nullptr; }

  // Stores a value in the innermost open container and returns its address there. Appending may
  // reallocate the parent's storage and move earlier siblings, but a sibling is only appended once
  // the previous container has closed and left the stack, so the pointers in stack_ stay valid.
  Value* put_container(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value& container = *stack_.back();
    if (container.is_array()) {
      auto& items = container.get_ref<Value::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    auto& members = container.get_ref<Members&>();
    members.emplace_back(std::move(pending_key_), std::move(v));
    return &members.back().second;
  }

  // The first message is kept, and the false passed back through the SAX callbacks makes the
  // parser stop.
  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  Value& root_;
  Repeated repeated_;
  std::vector<Value*> stack_;  // the open containers, outermost first
  std::string pending_key_;
  std::optional<std::string> error_;
};

}  // namespace

Result<Value> parse(std::string_view text, Repeated repeated) {
  // This must be tested here because nlohmann's lexer silently skips a UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) return Error("a byte-order mark is not allowed");
  // nlohmann takes a NUL byte for the end of the input, which would let "123\0..." through.
  // JSON text holds none anywhere: inside a string it must be escaped.
  if (auto nul = text.find('\0'); nul != text.npos) {
    return Error(fmt::format("a NUL byte at offset {} is not allowed", nul));
  }
  Value root;
  StrictBuilder builder(root, repeated);
  bool parsed = Value::sax_parse(text.begin(), text.end(), &builder,
                                 nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (!parsed) return Error(builder.error().value_or("invalid JSON"));
  return root;
}

// Collects the nodes from the leaf upwards and writes them in reverse. The root has no parent and
// is left out, so its path is empty. Indexes take no dot and a leading key takes none either:
// element 2 and then key id give "[2]" and then "[2].id".
std::string Path::text() const {
  std::vector<const Path*> nodes;
  for (const Path* p = this; p != nullptr && p->parent != nullptr; p = p->parent)
    nodes.push_back(p);
  std::string out;
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    const Path& p = **it;
    if (p.is_index) {
      out += fmt::format("[{}]", p.index);
    } else {
      if (!out.empty()) out += '.';
      out += p.key;
    }
  }
  return out;
}

Error error_at(const Path& path, std::string_view message) {
  std::string where = path.text();
  if (where.empty()) return Error(std::string(message));
  return Error(fmt::format("{}: {}", where, message));
}

std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean {}", value.get<bool>());
    case Value::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      // The limit counts bytes and keeps long contents out of messages; shorter strings are shown
      // quoted and escaped by dump().
      if (s.size() > 40) return "a string";
      return "string " + value.dump();
    }
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
      return "number " + value.dump();
    case Value::value_t::object:
      return "an object";
    case Value::value_t::array:
      return "an array";
    default:
      return "a value of another kind";
  }
}

namespace {

// Stores the number only if T can hold it exactly; on failure `out` is left unchanged and `name`
// says what was expected.
template <class T>
Result<void> read_integer(const Value& v, T& out, const Path& path, std::string_view name) {
  auto wrong = [&] {
    return error_at(path, fmt::format("expected {}, found {}", name, describe(v)));
  };
  // This test must come first, since is_number_integer() is also true for unsigned values:
  // 18446744073709551615 fetched as a signed 64-bit number would turn into -1.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return wrong();
    out = static_cast<T>(n);
    return ok();
  }
  if (v.is_number_integer()) {  // negative when parsed; either sign when built in code
    auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is checked before the cast, which would otherwise turn -1 into a huge positive
      // number.
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return wrong();
      out = static_cast<T>(n);
      return ok();
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return wrong();
      out = static_cast<T>(n);
      return ok();
    }
  }
  // Floating-point values end here too, so 1.0 is refused even though it has no fraction.
  return wrong();
}

}  // namespace

Result<void> read(const Value& v, bool& out, const Path& path) {
  if (!v.is_boolean()) return error_at(path, "expected a boolean, found " + describe(v));
  out = v.get<bool>();
  return ok();
}

Result<void> read(const Value& v, std::string& out, const Path& path) {
  if (!v.is_string()) return error_at(path, "expected a string, found " + describe(v));
  out = v.get_ref<const std::string&>();
  return ok();
}

Result<void> read(const Value& v, std::uint32_t& out, const Path& path) {
  return read_integer(v, out, path, "an unsigned 32-bit integer");
}
Result<void> read(const Value& v, std::uint64_t& out, const Path& path) {
  return read_integer(v, out, path, "an unsigned 64-bit integer");
}
Result<void> read(const Value& v, std::int32_t& out, const Path& path) {
  return read_integer(v, out, path, "a 32-bit integer");
}
Result<void> read(const Value& v, std::int64_t& out, const Path& path) {
  return read_integer(v, out, path, "a 64-bit integer");
}

// Integers are accepted as well, but beyond 2^53 they may be rounded: 9007199254740993 is read as
// 9007199254740992.
Result<void> read(const Value& v, double& out, const Path& path) {
  if (!v.is_number()) return error_at(path, "expected a number, found " + describe(v));
  out = v.get<double>();
  return ok();
}

// The index refers to the caller's own table, so `texts` must be in the same order as that table.
// A value that is not a string skips the search and gets the same message listing the choices.
Result<std::size_t> read_enum_index(const Value& v, std::span<const std::string_view> texts,
                                    const Path& path) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] == s) return i;
    }
  }
  std::string expected;
  for (auto text : texts) {
    if (!expected.empty()) expected += ", ";
    expected += Value(std::string(text)).dump();
  }
  return error_at(path, fmt::format("expected one of {}, found {}", expected, describe(v)));
}

Result<void> read(const Value& v, Value& out, const Path&) {
  out = v;
  return ok();
}

// Keeps a reference to the value, and its path still points at the caller's parent nodes, so both
// must outlive the reader. An error set here turns the later member calls into no-ops.
ObjectReader::ObjectReader(const Value& value, const Path& path) : value_(value), path_(path) {
  if (!value.is_object()) {
    error_ = error_at(path, "expected an object, found " + describe(value));
    // Going on would make get_ref throw, as the value holds no object.
    return;
  }
  // A document parsed with Repeated::keep may still hold a repeated member; a record refuses it.
  const auto& members = value.get_ref<const Members&>();
  if (auto repeated = first_repeated(members)) {
    error_ =
        error_at(path, fmt::format("repeated member `{}`", member_at(members, *repeated).first));
  }
}

// Null means the member is absent; a member whose value is JSON null still gives a pointer and
// goes on to read(). The value must be an object, which holds because member() stops at the
// constructor's error before calling this.
const Value* ObjectReader::find(std::string_view key) const {
  for (const auto& [k, v] : value_.get_ref<const Value::object_t&>()) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Call this after the last member has been asked for, since known_ fills up as they are requested.
// The unknown-member check is skipped after a failure because member() then stops recording keys,
// and valid members would look unknown.
Result<void> ObjectReader::finish() {
  if (!error_ && reject_unknown_) {
    for (const auto& [k, v] : value_.get_ref<const Value::object_t&>()) {
      bool known = false;
      for (auto name : known_) known = known || name == k;
      if (!known) {
        error_ = error_at(path_, fmt::format("unknown member `{}`", k));
        break;
      }
    }
  }
  if (error_) return *error_;
  return ok();
}

}  // namespace base::json
