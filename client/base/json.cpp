#include "client/base/json.h"

#include <limits>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

namespace base::json {
namespace {

// Builds the document like nlohmann's own DOM parser, but refuses repeated members. Members are
// appended to the object's storage directly: ordered_json's own insert searches linearly, which
// a map of ten thousand paths would feel.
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

  bool start_object(std::size_t) override {
    Value* v = put_container(Value::object());
    if (v == nullptr) return false;
    stack_.push_back(Frame{v, {}, nullptr, nullptr});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = stack_.back();
    auto& members = f.value->get_ref<Value::object_t&>();
    if (repeated_ == Repeated::keep) {
      f.pending_key = std::move(k);
      return true;
    }
    if (repeated_ == Repeated::last_wins) {
      // The later value takes the earlier one's place; scanning is fine for the small files
      // read this way.
      f.replace = nullptr;
      for (auto& m : members) {
        if (m.first == k) f.replace = &m.second;
      }
      f.pending_key = std::move(k);
      return true;
    }
    bool repeated = false;
    if (f.seen) {
      repeated = !f.seen->insert(k).second;
    } else {
      for (const auto& m : members) repeated = repeated || m.first == k;
      // Past a handful of members a hash set is cheaper than scanning.
      if (!repeated && members.size() >= kScanLimit) {
        f.seen = std::make_unique<std::unordered_set<std::string>>();
        for (const auto& m : members) f.seen->insert(m.first);
        f.seen->insert(k);
      }
    }
    if (repeated) return fail(fmt::format("repeated member `{}`", k));
    f.pending_key = std::move(k);
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Value* v = put_container(Value::array());
    if (v == nullptr) return false;
    stack_.push_back(Frame{v, {}, nullptr, nullptr});
    return true;
  }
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
  static constexpr std::size_t kScanLimit = 16;

  struct Frame {
    Value* value;
    std::string pending_key;
    std::unique_ptr<std::unordered_set<std::string>> seen;
    Value* replace = nullptr;  // the earlier member of a repeated key (Repeated::last_wins)
  };

  bool put(Value v) { return put_container(std::move(v)) != nullptr; }

  Value* put_container(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.value->is_array()) {
      auto& items = f.value->get_ref<Value::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    if (f.replace != nullptr) {
      *f.replace = std::move(v);
      return std::exchange(f.replace, nullptr);
    }
    auto& members = f.value->get_ref<Value::object_t&>();
    members.emplace_back(std::move(f.pending_key), std::move(v));
    return &members.back().second;
  }

  bool fail(std::string message) {
    if (!error_) error_ = std::move(message);
    return false;
  }

  Value& root_;
  Repeated repeated_;
  std::vector<Frame> stack_;
  std::optional<std::string> error_;
};

}  // namespace

Result<Value> parse(std::string_view text, Repeated repeated) {
  if (text.starts_with("\xEF\xBB\xBF")) return Error("a byte-order mark is not allowed");
  Value root;
  StrictBuilder builder(root, repeated);
  bool parsed = Value::sax_parse(text.begin(), text.end(), &builder,
                                 nlohmann::detail::input_format_t::json, /*strict=*/true);
  if (!parsed) return Error(builder.error().value_or("invalid JSON"));
  return root;
}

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

template <class T>
Result<void> read_integer(const Value& v, T& out, const Path& path, std::string_view name) {
  auto wrong = [&] {
    return error_at(path, fmt::format("expected {}, found {}", name, describe(v)));
  };
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return wrong();
    out = static_cast<T>(n);
    return ok();
  }
  if (v.is_number_integer()) {  // negative when parsed; either sign when built in code
    auto n = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) return wrong();
      out = static_cast<T>(n);
      return ok();
    } else {
      if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return wrong();
      out = static_cast<T>(n);
      return ok();
    }
  }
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

Result<void> read(const Value& v, double& out, const Path& path) {
  if (!v.is_number()) return error_at(path, "expected a number, found " + describe(v));
  out = v.get<double>();
  return ok();
}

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

ObjectReader::ObjectReader(const Value& value, const Path& path) : value_(value), path_(path) {
  if (!value.is_object()) {
    error_ = error_at(path, "expected an object, found " + describe(value));
    return;
  }
  // A document parsed with Repeated::keep may still hold a repeated member; a record refuses it.
  const auto& members = value.get_ref<const Value::object_t&>();
  for (auto it = members.begin(); it != members.end() && !error_; ++it) {
    for (auto later = std::next(it); later != members.end(); ++later) {
      if (later->first == it->first) {
        error_ = error_at(path, fmt::format("repeated member `{}`", it->first));
        break;
      }
    }
  }
}

const Value* ObjectReader::find(std::string_view key) const {
  for (const auto& [k, v] : value_.get_ref<const Value::object_t&>()) {
    if (k == key) return &v;
  }
  return nullptr;
}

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
