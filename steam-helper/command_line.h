#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/base/result.h"
#include "steam-helper/address.h"

namespace steam_helper {

inline constexpr std::string_view kUsage =
    "Использование: brenvo-steam-helper <ip:port> [--dll <libsteam_api.so>] [--hold <секунд>]";

struct Options {
  ServerAddress server;
  // The Steam API library to load; none means "find the game's own copy".
  std::optional<std::string> library_path;
  // How long to keep the Steam session open after a verified add.
  std::uint64_t hold_seconds = 0;
};

// The arguments after the program name. The error is the text to show above the usage line.
base::Result<Options> parse_command_line(std::span<const std::string> args);

// An unsigned 64-bit decimal number with an optional leading "+".
std::optional<std::uint64_t> parse_seconds(std::string_view text);

}  // namespace steam_helper
