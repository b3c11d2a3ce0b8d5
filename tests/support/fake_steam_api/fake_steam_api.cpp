// A stand-in for Steam's API library, built in several variants (see CMakeLists.txt). It
// records every call it receives, one line each, in the file that BRENVO_FAKE_STEAM_LOG names.
//
// The interface objects are built by hand as the C++ ABI lays them out (an object's first word
// points at its table of functions, each taking the object first), independently of the
// helper's own class declarations, so that a function in the wrong place of the helper's
// tables shows up here as a wrong call. It uses only C headers: anything that makes the
// library impossible to unload would hide a missing unload.

#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char log_path[PATH_MAX];

__attribute__((format(printf, 1, 2))) void record(const char* format, ...) {
  if (log_path[0] == '\0') return;
  FILE* file = std::fopen(log_path, "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// The content of "steam_appid.txt" in the current folder, or "-" when there is none.
const char* app_id_file() {
  static char content[64];
  FILE* file = std::fopen("steam_appid.txt", "r");
  if (file == nullptr) return "-";
  const std::size_t length = std::fread(content, 1, sizeof content - 1, file);
  content[length] = '\0';
  std::fclose(file);
  return content;
}

struct Favorite {
  std::uint32_t app_id, ip;
  std::uint16_t connection_port, query_port;
  std::uint32_t flags, last_played;
};
Favorite favorites[64];
std::int32_t favorite_count = 0;

// Entries already there, from BRENVO_FAKE_STEAM_FAVORITES: "app:a.b.c.d:port:flags;...".
void seed_favorites(const char* text) {
  while (text != nullptr && *text != '\0' && favorite_count < 64) {
    unsigned app, a, b, c, d, port, flags;
    if (std::sscanf(text, "%u:%u.%u.%u.%u:%u:%u", &app, &a, &b, &c, &d, &port, &flags) == 7) {
      favorites[favorite_count++] = {app,
                                     (a << 24) | (b << 16) | (c << 8) | d,
                                     static_cast<std::uint16_t>(port),
                                     static_cast<std::uint16_t>(port),
                                     flags,
                                     0};
    }
    text = std::strchr(text, ';');
    if (text != nullptr) ++text;
  }
}

using Slot = void (*)();
template <std::size_t N>
struct Table {
  std::intptr_t offset_to_top;
  const void* type_info;
  Slot slots[N];
};
struct Object {
  const Slot* table;
};

template <class Fn>
Slot slot(Fn* fn) {
  return reinterpret_cast<Slot>(fn);
}

// The matchmaking interface: count, entry by index, add.

std::int32_t count_favorites(Object*) {
  record("FavoriteCount %d", favorite_count);
  return favorite_count;
}

bool favorite_entry(Object*, std::int32_t index, std::uint32_t* app_id, std::uint32_t* ip,
                    std::uint16_t* connection_port, std::uint16_t* query_port, std::uint32_t* flags,
                    std::uint32_t* last_played) {
  record("FavoriteEntry %d", index);
  if (index < 0 || index >= favorite_count) return false;
  const Favorite& entry = favorites[index];
  *app_id = entry.app_id;
  *ip = entry.ip;
  *connection_port = entry.connection_port;
  *query_port = entry.query_port;
  *flags = entry.flags;
  *last_played = entry.last_played;
  return true;
}

std::int32_t add_favorite(Object*, std::uint32_t app_id, std::uint32_t ip,
                          std::uint16_t connection_port, std::uint16_t query_port,
                          std::uint32_t flags, std::uint32_t last_played) {
  record("AddFavoriteGame app=%u ip=0x%08X conn=%u query=%u flags=%u time=%u", app_id, ip,
         connection_port, query_port, flags, last_played);
#ifdef FAKE_ADD_DROPPED
  return favorite_count;  // claims an index but keeps nothing
#else
#ifdef FAKE_ADD_STORES_FLAGS
  flags = FAKE_ADD_STORES_FLAGS;
#endif
  if (favorite_count == 64) return -1;
  favorites[favorite_count] = {app_id, ip, connection_port, query_port, flags, last_played};
  return favorite_count++;
#endif
}

const Table<3> matchmaking_table = {
    0, nullptr, {slot(count_favorites), slot(favorite_entry), slot(add_favorite)}};
[[maybe_unused]] Object matchmaking = {matchmaking_table.slots};

// The client interface: ten functions that must never be called, then GetISteamMatchmaking.

template <int N>
void unexpected_slot(Object*) {
  record("unexpected ISteamClient slot %d", N);
  std::abort();
}

Object* get_matchmaking(Object*, std::int32_t user, std::int32_t pipe, const char* version) {
  record("GetISteamMatchmaking user=%d pipe=%d version=%s", user, pipe, version);
#ifdef FAKE_INTERFACE_NULL
  return nullptr;
#else
  return std::strcmp(version, "SteamMatchMaking009") == 0 ? &matchmaking : nullptr;
#endif
}

const Table<11> client_table = {
    0,
    nullptr,
    {slot(unexpected_slot<1>), slot(unexpected_slot<2>), slot(unexpected_slot<3>),
     slot(unexpected_slot<4>), slot(unexpected_slot<5>), slot(unexpected_slot<6>),
     slot(unexpected_slot<7>), slot(unexpected_slot<8>), slot(unexpected_slot<9>),
     slot(unexpected_slot<10>), slot(get_matchmaking)}};
[[maybe_unused]] Object client = {client_table.slots};

__attribute__((constructor)) void on_load() {
  if (const char* path = std::getenv("BRENVO_FAKE_STEAM_LOG")) {
    std::snprintf(log_path, sizeof log_path, "%s", path);
  }
  seed_favorites(std::getenv("BRENVO_FAKE_STEAM_FAVORITES"));
  record("load");
}

// Names the app id file that is current at the moment of unloading, which tells an unload
// inside the helper's working folder from one at the process's exit.
__attribute__((destructor)) void on_unload() {
  record("unload appid=%s", app_id_file());
}

}  // namespace

#ifndef FAKE_NO_INIT_EXPORT
FAKE_EXPORT bool SteamAPI_Init() {
  char folder[PATH_MAX];
  struct stat info = {};
  if (getcwd(folder, sizeof folder) == nullptr || stat(folder, &info) != 0) folder[0] = '\0';
  record("SteamAPI_Init appid=%s folder=%s mode=%o", app_id_file(), folder,
         static_cast<unsigned>(info.st_mode & 07777));
#ifdef FAKE_INIT_FAILS
  return false;
#else
  return true;
#endif
}
#endif

#ifndef FAKE_NO_SHUTDOWN_EXPORT
FAKE_EXPORT void SteamAPI_Shutdown() {
  record("SteamAPI_Shutdown");
}
#endif

#ifndef FAKE_NO_MATCHMAKING_EXPORT
FAKE_EXPORT void* SteamMatchmaking() {
  record("SteamMatchmaking");
#ifdef FAKE_MATCHMAKING_NULL
  return nullptr;
#else
  return &matchmaking;
#endif
}
#endif

#ifndef FAKE_NO_CLIENT_EXPORT
FAKE_EXPORT void* SteamClient() {
  record("SteamClient");
#ifdef FAKE_CLIENT_NULL
  return nullptr;
#else
  return &client;
#endif
}
#endif

#ifndef FAKE_NO_USER_EXPORT
FAKE_EXPORT std::int32_t SteamAPI_GetHSteamUser() {
  record("SteamAPI_GetHSteamUser");
  return 7;
}
#endif

#ifndef FAKE_NO_PIPE_EXPORT
FAKE_EXPORT std::int32_t SteamAPI_GetHSteamPipe() {
  record("SteamAPI_GetHSteamPipe");
  return 9;
}
#endif
