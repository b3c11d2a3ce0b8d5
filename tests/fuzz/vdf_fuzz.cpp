#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/vdf/vdf.h"

namespace {

// Writes a tree back with every string quoted; only a quote and a backslash need an escape.
void write(const vdf::Value::Obj& entries, std::string& out) {
  auto quoted = [&out](const std::string& text) {
    out += '"';
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\" ";
  };
  for (const vdf::Entry& entry : entries) {
    quoted(entry.key);
    if (const std::string* text = entry.value.as_str()) {
      quoted(*text);
    } else {
      out += "{ ";
      write(*entry.value.as_obj(), out);
      out += "} ";
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = vdf::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  if (!parsed->is_obj()) __builtin_trap();
  // Whatever was read reads back as the same tree from its plain quoted form.
  std::string text;
  write(*parsed->as_obj(), text);
  auto again = vdf::parse(text);
  if (!again.ok() || !(*again == *parsed)) __builtin_trap();
  return 0;
}
