#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/release/src/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = release::manifest::Manifest::parse(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (parsed.ok()) {
    // Whatever passes must satisfy the rules later steps rely on.
    for (const auto& f : parsed->files) {
      if (!release::manifest::is_valid_path(f.path)) __builtin_trap();
    }
  }
  return 0;
}
