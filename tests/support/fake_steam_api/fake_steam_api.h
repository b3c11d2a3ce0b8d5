#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Where the built variants of the fake Steam API library are, and what they recorded. Link
// brenvo_fake_steam_api to have them built and found.
namespace test {

// Every variant, named as its folder is.
inline const std::vector<std::string> kFakeSteamApiVariants = {
    "full",        "no_matchmaking", "matchmaking_null", "no_user",    "no_pipe",
    "no_client",   "client_null",    "interface_null",   "init_fails", "no_init",
    "no_shutdown", "add_flags3",     "add_dropped"};

inline std::filesystem::path fake_steam_api(std::string_view variant) {
  return std::filesystem::path(BRENVO_FAKE_STEAM_API_DIR) / variant / "libsteam_api.so";
}

// The environment variables the fake reads when it is loaded: the file it appends one line per
// call to, and the favourites it starts with ("app:a.b.c.d:port:flags;...").
inline constexpr char kFakeSteamLogVariable[] = "BRENVO_FAKE_STEAM_LOG";
inline constexpr char kFakeSteamFavoritesVariable[] = "BRENVO_FAKE_STEAM_FAVORITES";

}  // namespace test
