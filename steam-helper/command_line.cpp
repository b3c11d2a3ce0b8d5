/*
 * Turns the helper's arguments into Options in one pass, stopping at the first error. The address
 * and the switches may come in any order.
 */
#include "steam-helper/command_line.h"

#include <limits>

#include <fmt/format.h>

namespace steam_helper {

using base::Error;

std::optional<std::uint64_t> parse_seconds(std::string_view text) {
  // Removes one sign only: "+" alone is then empty and "++5" fails on the second sign.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With 1844674407370955161
    // read so far, a further 5 gives exactly the maximum and is accepted, while a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

base::Result<Options> parse_command_line(std::span<const std::string> args) {
  Options options;
  bool have_address = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--hold") {
      if (i + 1 == args.size()) return Error("после --hold нужно число секунд");
      // The next argument is consumed as the value whatever it looks like, so "--hold --dll" fails
      // as a bad number. A repeated switch replaces the earlier value.
      const std::optional<std::uint64_t> seconds = parse_seconds(args[++i]);
      if (!seconds) return Error("--hold: нужно число секунд");
      options.hold_seconds = *seconds;
    } else if (arg == "--dll") {
      if (i + 1 == args.size()) return Error("после --dll нужен путь");
      options.library_path = args[++i];
    } else if (have_address) {
      return Error(fmt::format("лишний аргумент: {}", arg));
    } else {
      // Unknown switches land here too and are reported as a bad address, or as an extra argument
      // once an address has been read.
      const std::optional<ServerAddress> address = parse_address(arg);
      if (!address) return Error(fmt::format("не адрес ip:port: {}", arg));
      options.server = *address;
      have_address = true;
    }
  }
  if (!have_address) return Error("укажите адрес сервера ip:port");
  return options;
}

}  // namespace steam_helper
