#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class Base64 { kStandard, kUrlSafe };

// The standard alphabet is padded with "="; the URL-safe one is written without padding.
std::string base64_encode(std::string_view bytes, Base64 alphabet = Base64::kStandard);

// Decodes the alphabet's text; padding is optional. None for any other character, for bits
// left over in the last group, or for a length no encoding gives.
std::optional<std::string> base64_decode(std::string_view text,
                                         Base64 alphabet = Base64::kStandard);

}  // namespace base
