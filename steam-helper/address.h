#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace steam_helper {

// A game server's IPv4 socket address.
struct ServerAddress {
  // Host order with the first octet in the highest byte, as Steam takes it: 1.2.3.4 is
  // 0x01020304.
  std::uint32_t ip = 0;
  std::uint16_t port = 0;

  // "ip:port".
  std::string text() const;
};

// Exactly "a.b.c.d:port": octets of one to three digits up to 255 with no leading zero on a
// multi-digit octet, a decimal port up to 65535 (leading zeros allowed), nothing around it.
std::optional<ServerAddress> parse_address(std::string_view text);

}  // namespace steam_helper
