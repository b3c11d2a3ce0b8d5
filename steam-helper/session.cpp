/*
 * Adds a server to Steam's favourites through the API library, which is loaded at run time and
 * whose functions are looked up by name. run_session drives the order: load, initialise, obtain
 * the matchmaking interface, add and verify, shut down, unload. The interface pointer belongs to
 * the library, so it is used only between initialisation and shutdown. Steam's answer to the add
 * is not relied on; the entry is read back from the list instead.
 */
#include "steam-helper/session.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

// The interface objects come from Steam's library and carry its type information, not ours, so
// the sanitizer's check of dynamic types would refuse every call made through them.
#define STEAM_HELPER_CALLS_INTO_STEAM __attribute__((no_sanitize("vptr")))

namespace steam_helper {
namespace {

using base::Error;

// Flushes each line so that progress is visible at once, even during a long hold or when the
// output is a pipe.
void say(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
}

// A missing export gives a null pointer, which callers must test before calling. The compiler
// cannot check that Fn matches the real function, so a wrong type here means undefined behaviour.
template <class Fn>
Fn lookup(const SteamApi& api, const char* name) {
  return reinterpret_cast<Fn>(api.symbol(name));
}

std::uint32_t now_for_steam() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Steam keeps the time in 32 bits; a clock before 1970 counts as 1970.
  return seconds < 0 ? 0 : static_cast<std::uint32_t>(seconds);
}

STEAM_HELPER_CALLS_INTO_STEAM
base::Result<void> add_and_verify(ISteamMatchmaking& matchmaking, const ServerAddress& server,
                                  std::uint64_t hold_seconds, std::ostream& out,
                                  const Sleep& sleep) {
  const std::int32_t before = matchmaking.FavoriteCount();
  // The server's one port is passed twice, as the connection port and as the query port. The
  // returned index is only printed.
  const std::int32_t index = matchmaking.AddFavoriteGame(
      kAppId, server.ip, server.port, server.port, kFavoriteFlag, now_for_steam());
  const std::int32_t after = matchmaking.FavoriteCount();
  say(out, fmt::format("AddFavoriteGame({}): индекс {}; записей в Избранном/истории: {} -> {}",
                       server.text(), index, before, after));

  // The counts cannot prove success, since a server that was already listed need not raise them.
  // So the list is searched for an entry matching in app, address, port and flag; an entry that
  // cannot be read is skipped.
  bool present = false;
  for (std::int32_t i = 0; i < after && !present; ++i) {
    const std::optional<FavoriteGame> entry = favorite_game_at(matchmaking, i);
    present = entry && entry->app_id == kAppId && entry->ip == server.ip &&
              entry->connection_port == server.port && entry->flags == kFavoriteFlag;
  }
  if (!present) return Error("после вызова сервера нет в Избранном");
  say(out, "Проверка: сервер есть в Избранном Steam для CS 1.6");
  // Waits only after a successful verification, while the API is still running, because
  // run_session shuts it down after this returns.
  if (hold_seconds > 0) {
    say(out, fmt::format("Жду {} с (посмотрите статус в списке друзей Steam)…", hold_seconds));
    sleep(hold_seconds);
  }
  return base::ok();
}

}  // namespace

// A moved-from object holds null and so unloads nothing.
SteamApi::~SteamApi() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SteamApi::symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

base::Result<SteamApi> load_steam_api(const std::string& path) {
  // dlopen takes an empty name for the program itself, which has none of Steam's exports.
  if (path.empty()) return Error("не загрузилась : empty file name");
  ::dlerror();
  // RTLD_NOW resolves the library's undefined functions now, so a missing dependency fails here
  // with a message rather than in the middle of a call. RTLD_LOCAL keeps its symbols from being
  // used to resolve those of libraries loaded later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // Read straight away, since a later dl call may replace the message. It may also be null,
    // which must not reach the formatter as a string.
    const char* reason = ::dlerror();
    return Error(fmt::format(
        "не загрузилась {}: {}", path,
        reason != nullptr ? reason : "dlopen failed, but system did not report the error"));
  }
  return SteamApi(handle);
}

// A library without the export is reported the same way as an initialisation that failed.
bool steam_api_init(const SteamApi& api) {
  const auto init = lookup<SteamApiInitFn>(api, "SteamAPI_Init");
  return init != nullptr && init();
}

STEAM_HELPER_CALLS_INTO_STEAM
base::Result<ISteamMatchmaking*> acquire_matchmaking(const SteamApi& api, std::ostream& out) {
  // The direct accessor is preferred. If it is missing or returns null, the longer route through
  // the client interface, with user and pipe handles, is tried.
  if (const auto matchmaking = lookup<SteamMatchmakingFn>(api, "SteamMatchmaking")) {
    if (ISteamMatchmaking* interface = matchmaking()) {
      say(out, "ISteamMatchmaking: из SteamMatchmaking()");
      return interface;
    }
  }
  const auto client = lookup<SteamClientFn>(api, "SteamClient");
  if (client == nullptr) return Error(fmt::format("в {} нет SteamClient", kLibraryName));
  ISteamClient* steam_client = client();
  const auto get_user = lookup<GetHSteamUserFn>(api, "SteamAPI_GetHSteamUser");
  if (get_user == nullptr) return Error("нет SteamAPI_GetHSteamUser");
  const HSteamUser user = get_user();
  const auto get_pipe = lookup<GetHSteamPipeFn>(api, "SteamAPI_GetHSteamPipe");
  if (get_pipe == nullptr) return Error("нет SteamAPI_GetHSteamPipe");
  const HSteamPipe pipe = get_pipe();
  // Tested only after both handle lookups, so a missing export is reported ahead of a null client.
  if (steam_client == nullptr) return Error("SteamClient() вернул NULL");
  ISteamMatchmaking* interface =
      steam_client->GetISteamMatchmaking(user, pipe, kMatchmakingVersion);
  if (interface == nullptr) return Error(fmt::format("Steam не отдал {}", kMatchmakingVersion));
  say(out, "ISteamMatchmaking: из ISteamClient::GetISteamMatchmaking");
  return interface;
}

STEAM_HELPER_CALLS_INTO_STEAM
std::optional<FavoriteGame> favorite_game_at(ISteamMatchmaking& matchmaking, std::int32_t index) {
  FavoriteGame entry;
  // The call fills these two as well, but the verification does not compare them, so they are
  // dropped.
  std::uint16_t query_port = 0;
  std::uint32_t last_played = 0;
  if (!matchmaking.FavoriteEntry(index, &entry.app_id, &entry.ip, &entry.connection_port,
                                 &query_port, &entry.flags, &last_played)) {
    return std::nullopt;
  }
  return entry;
}

void steam_api_shutdown(const SteamApi& api) {
  if (const auto shutdown = lookup<SteamApiShutdownFn>(api, "SteamAPI_Shutdown")) shutdown();
}

void sleep_seconds(std::uint64_t seconds) {
  // In steps, so that any 64-bit count of seconds stays within what the clock can hold.
  constexpr std::uint64_t kDay = 86400;
  // For example, 100000 seconds are slept as 86400 and then 13600; zero returns at once.
  while (seconds > 0) {
    const std::uint64_t step = std::min(seconds, kDay);
    std::this_thread::sleep_for(std::chrono::seconds(step));
    seconds -= step;
  }
}

base::Result<void> run_session(const std::string& library_path, const ServerAddress& server,
                               std::uint64_t hold_seconds, std::ostream& out, const Sleep& sleep) {
  ASSIGN_OR_RETURN(const SteamApi api, load_steam_api(library_path));
  // On failure SteamAPI_Shutdown is not called, as nothing was started, but the library is still
  // unloaded when api goes out of scope.
  if (!steam_api_init(api)) {
    return Error("SteamAPI_Init не прошёл: Steam не запущен или не вошли в аккаунт");
  }
  say(out, fmt::format("SteamAPI_Init: успешно (AppID {})", kAppId));

  // The lambda confines the early returns of its steps, so the shutdown below runs whether they
  // succeed or fail.
  base::Result<void> outcome = [&]() -> base::Result<void> {
    ASSIGN_OR_RETURN(ISteamMatchmaking * matchmaking, acquire_matchmaking(api, out));
    return add_and_verify(*matchmaking, server, hold_seconds, out, sleep);
  }();

  steam_api_shutdown(api);
  say(out, "SteamAPI_Shutdown: готово");
  return outcome;  // the library is unloaded after the shutdown line
}

}  // namespace steam_helper
