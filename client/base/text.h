#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

// Decodes the code point at `pos` and moves `pos` past it; none for bytes that are not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per sequence: a lead
// byte with the continuation bytes that follow it, or one stray byte).
std::string to_utf8_lossy(std::string_view text);

// The text without ASCII white space (blank, tab, line breaks, vertical tab, form feed) at
// either end.
std::string_view trim_ascii_space(std::string_view text);

// ASCII letters turned to lower case; every other byte unchanged.
std::string ascii_lower(std::string_view text);

// Equal when only the letter case of ASCII letters differs (A-Z and a-z match each other, every
// other byte only itself).
bool equals_ascii_nocase(std::string_view a, std::string_view b);
// `text` begins with `prefix`, compared as equals_ascii_nocase does.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix);

// Lower-case hexadecimal digits of the bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);
inline std::string to_hex(std::string_view bytes) {
  return to_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// True when the text is exactly `length` characters of 0-9 and a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

}  // namespace base
