#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "client/base/result.h"
#include "steam-helper/address.h"
#include "steam-helper/steamworks.h"

// The conversation with Steam's API library: load it, start the API as Counter-Strike 1.6, get
// the matchmaking interface, add the server to the favourites, read them back, optionally
// wait, shut the API down and unload the library.
namespace steam_helper {

inline constexpr std::string_view kLibraryName = "libsteam_api.so";
inline constexpr std::uint32_t kAppId = 10;
// A favourite as opposed to a history entry.
inline constexpr std::uint32_t kFavoriteFlag = 1;

// The loaded library, unloaded exactly once, when the object ends.
class SteamApi {
 public:
  SteamApi(SteamApi&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  SteamApi& operator=(SteamApi&&) = delete;
  ~SteamApi();

  // The export of that name, or null.
  void* symbol(const char* name) const;

 private:
  explicit SteamApi(void* handle) : handle_(handle) {}
  friend base::Result<SteamApi> load_steam_api(const std::string& path);

  void* handle_;
};

// The library at `path`, or the error "не загрузилась {path}: {reason}".
base::Result<SteamApi> load_steam_api(const std::string& path);

// True when the library exports SteamAPI_Init and it succeeded.
bool steam_api_init(const SteamApi& api);

// The matchmaking interface, from SteamMatchmaking() or else from the client interface;
// prints which way it came.
base::Result<ISteamMatchmaking*> acquire_matchmaking(const SteamApi& api, std::ostream& out);

// What the verification compares of one favourites entry.
struct FavoriteGame {
  std::uint32_t app_id = 0;
  std::uint32_t ip = 0;
  std::uint16_t connection_port = 0;
  std::uint32_t flags = 0;
};
std::optional<FavoriteGame> favorite_game_at(ISteamMatchmaking& matchmaking, std::int32_t index);

// Calls SteamAPI_Shutdown when the library exports it.
void steam_api_shutdown(const SteamApi& api);

using Sleep = std::function<void(std::uint64_t seconds)>;
void sleep_seconds(std::uint64_t seconds);

// The whole session; the error is the text to show after "ОШИБКА: ". The current folder must
// already hold "steam_appid.txt". When the library was loaded it is unloaded before this
// returns.
base::Result<void> run_session(const std::string& library_path, const ServerAddress& server,
                               std::uint64_t hold_seconds, std::ostream& out,
                               const Sleep& sleep = sleep_seconds);

}  // namespace steam_helper
