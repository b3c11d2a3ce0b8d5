#pragma once

#include <cstdint>

// The two interface objects of Steam's API library that the helper calls. Their functions are
// reached through the object's table of virtual functions, so only the position of each
// function in the table matters: these classes declare exactly as many functions, in the
// library's order, as the calls need. The objects belong to the library; the helper never
// creates, copies or destroys one (hence no virtual destructor, which would take table slots).
namespace steam_helper {

using HSteamUser = std::int32_t;
using HSteamPipe = std::int32_t;

inline constexpr char kMatchmakingVersion[] = "SteamMatchMaking009";

class ISteamMatchmaking {
 public:
  // Entries of the favourites and of the history together.
  virtual std::int32_t FavoriteCount() = 0;
  // One entry by index; false when there is none.
  virtual bool FavoriteEntry(std::int32_t index, std::uint32_t* app_id, std::uint32_t* ip,
                             std::uint16_t* connection_port, std::uint16_t* query_port,
                             std::uint32_t* flags, std::uint32_t* last_played) = 0;
  // The entry's index.
  virtual std::int32_t AddFavoriteGame(std::uint32_t app_id, std::uint32_t ip,
                                       std::uint16_t connection_port, std::uint16_t query_port,
                                       std::uint32_t flags, std::uint32_t last_played) = 0;

 protected:
  ~ISteamMatchmaking() = default;
};

class ISteamClient {
 public:
  // The first ten functions of the table are never called; they only hold their places.
  virtual void Slot1() = 0;
  virtual void Slot2() = 0;
  virtual void Slot3() = 0;
  virtual void Slot4() = 0;
  virtual void Slot5() = 0;
  virtual void Slot6() = 0;
  virtual void Slot7() = 0;
  virtual void Slot8() = 0;
  virtual void Slot9() = 0;
  virtual void Slot10() = 0;
  // The eleventh: the matchmaking interface of the given version, or null.
  virtual ISteamMatchmaking* GetISteamMatchmaking(HSteamUser user, HSteamPipe pipe,
                                                  const char* version) = 0;

 protected:
  ~ISteamClient() = default;
};

// The library's exports, looked up by name.
using SteamApiInitFn = bool (*)();
using SteamApiShutdownFn = void (*)();
using SteamMatchmakingFn = ISteamMatchmaking* (*)();
using SteamClientFn = ISteamClient* (*)();
using GetHSteamUserFn = HSteamUser (*)();
using GetHSteamPipeFn = HSteamPipe (*)();

}  // namespace steam_helper
