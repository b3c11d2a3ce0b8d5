#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/self_update/self_updater.h"

// Whatever a release address answers, reading it ends in a release, none or an error, and a
// release it offers has a valid version greater than the running one. Two versions compare
// the same way round in both orders.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const updater::Version current = *updater::Version::parse("0.2.16");
  auto release = updater::read_release(text, current, updater::Options{});
  if (release.ok() && release->has_value()) {
    auto offered = updater::Version::parse((*release)->version);
    if (!offered.ok() || updater::compare(*offered, current) != std::strong_ordering::greater) {
      __builtin_trap();
    }
  }

  const std::size_t cut = text.find('\n');
  if (cut == text.npos) return 0;
  auto a = updater::Version::parse(text.substr(0, cut));
  auto b = updater::Version::parse(text.substr(cut + 1));
  if (a.ok() && b.ok()) {
    const auto ab = updater::compare(*a, *b);
    const auto ba = updater::compare(*b, *a);
    if ((ab == std::strong_ordering::less) != (ba == std::strong_ordering::greater)) {
      __builtin_trap();
    }
    if ((ab == std::strong_ordering::equal) != (ba == std::strong_ordering::equal)) {
      __builtin_trap();
    }
  }
  return 0;
}
