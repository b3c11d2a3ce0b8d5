#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/base/json.h"

namespace {

using base::json::Repeated;
using base::json::Value;

std::size_t depth_of(const Value& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Value*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [value, depth] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    if (depth + 1 > deepest) deepest = depth + 1;
    for (const Value& child : *value) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}

struct Entry {
  std::string name;
  std::optional<std::uint32_t> size;
  std::vector<std::string> tags;
};
void decode_fields(base::json::ObjectReader& r, Entry& e) {
  r.reject_unknown().required("name", e.name).optional("size", e.size).optional("tags", e.tags);
}

}  // namespace

// Whatever the bytes, parse() ends in a document or an error. A document is at most kMaxDepth
// deep, reads back as itself from its own text, and a document without repeated members is
// the same in every mode.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<Value> strict;
  for (auto mode : {Repeated::refuse, Repeated::last_wins, Repeated::keep}) {
    auto parsed = base::json::parse(text, mode);
    if (!parsed.ok()) {
      if (strict) __builtin_trap();  // taken strictly, but not by a more lenient mode
      continue;
    }
    if (depth_of(*parsed) > base::json::kMaxDepth) __builtin_trap();
    auto again = base::json::parse(parsed->dump(), mode);
    if (!again.ok() || *again != *parsed) __builtin_trap();
    if (mode == Repeated::refuse) {
      strict = *parsed;
    } else if (strict && *parsed != *strict) {
      __builtin_trap();
    }
    (void)base::json::decode<std::vector<Entry>>(*parsed);
    (void)base::json::decode<Entry>(*parsed);
  }
  return 0;
}
