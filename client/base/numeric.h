#pragma once

#include <cstdint>
#include <limits>

namespace base {

// a + b, or the largest value where the sum would wrap: sizes from a manifest may be anything
// up to 2^64 - 1, and a wrapped sum would show a huge download as a small one.
constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace base
