/*
 * Converts between the text form of a server address and its numeric form. Parsing moves one
 * position through the text, four octets and then the port, and gives up at the first character
 * that does not fit.
 */
#include "steam-helper/address.h"

#include <fmt/format.h>

namespace steam_helper {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one octet at `pos` and moves past it.
std::optional<std::uint32_t> read_octet(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  std::uint32_t value = 0;
  // Stops after three digits, so the fourth digit of "1234" is left where the caller expects a
  // separator and the address is rejected.
  while (pos < text.size() && is_digit(text[pos]) && pos - start < 3) {
    value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    ++pos;
  }
  const std::size_t digits = pos - start;
  // "0" passes, while "01" and "256" do not.
  if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
  return value;
}

}  // namespace

std::string ServerAddress::text() const {
  return fmt::format("{}.{}.{}.{}:{}", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF,
                     port);
}

std::optional<ServerAddress> parse_address(std::string_view text) {
  ServerAddress address;
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const char separator = i < 3 ? '.' : ':';
    const std::optional<std::uint32_t> octet = read_octet(text, pos);
    if (!octet || pos >= text.size() || text[pos] != separator) return std::nullopt;
    address.ip = (address.ip << 8) | *octet;
    ++pos;
  }
  if (pos == text.size()) return std::nullopt;
  std::uint32_t port = 0;
  for (; pos < text.size(); ++pos) {
    if (!is_digit(text[pos])) return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    // Checked after each digit, so the value never exceeds 655359 and cannot overflow however long
    // the text is.
    if (port > 65535) return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

}  // namespace steam_helper
