#pragma once

// The player's settings: one record in memory, persisted in "settings.json" in the per-user
// data folder. Every reader takes a copy (settings::Store::get); every change goes through
// settings::Store::update, which writes the file first and makes the change visible only when
// the write succeeded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/base/json.h"
#include "client/base/mutex.h"
#include "client/base/result.h"

namespace settings {

// Release channel of the launcher's own updates and of the game build.
enum class Channel { stable, beta };
// How play starts the game.
enum class GameChoice { automatic, steam, build };

std::span<const base::json::EnumText<Channel>> enum_texts(Channel);
std::span<const base::json::EnumText<GameChoice>> enum_texts(GameChoice);

}  // namespace settings

// Fields in declaration order, which is the order of the keys in the file and in answers.
struct Settings {
  bool telemetry = true;
  bool close_to_tray = true;
  bool message_alerts = false;
  settings::Channel channel = settings::Channel::stable;
  settings::GameChoice game = settings::GameChoice::automatic;
  std::optional<std::string> last_server_id;
  std::optional<std::string> build_dir;   // none: the default folder
  std::uint32_t download_limit_mbps = 0;  // 0: no limit
  std::uint64_t build_full_check_at = 0;  // Unix seconds of the last full verification
  bool play_choice_done = false;
  bool stretch_aspect = false;
  std::string launch_custom = "-noforcemparms -noforcemaccel -nojoy";
  std::uint32_t launch_freq = 0;  // 0: the display's rate, 1: none passed, else that rate
  bool build_resolution_pending = true;
  std::string nick_guest_tag;
  std::optional<std::string> nick_last_auto;

  bool operator==(const Settings&) const = default;
};

void decode_fields(base::json::ObjectReader& reader, Settings& settings);

namespace settings {

namespace fs = std::filesystem;

// The record as an ordered JSON object with all sixteen keys.
base::json::Value to_json(const Settings& settings);
// The exact bytes of "settings.json": two-space indentation, no trailing newline.
std::string to_file_text(const Settings& settings);

// The record a file's bytes give. Never fails: anything that is not a valid settings object
// gives the defaults. A file from before `build_resolution_pending` and `play_choice_done`
// existed belongs to a player who already played, so those two default to false and true
// there.
Settings parse(std::string_view bytes);
// A settings file is a few hundred bytes; one beyond this is not read.
inline constexpr std::size_t kMaxFileSize = 1024 * 1024;

// parse() of the file's content; the defaults when it cannot be read, is no regular file (a
// FIFO is never waited on) or is larger than kMaxFileSize.
Settings read_file(const fs::path& path);

class Store {
 public:
  // The store on `path` holding `initial` (the record read at start). Nothing is written until
  // the first update.
  Store(fs::path path, Settings initial);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A copy of the current record.
  Settings get() const;

  // Applies `change` to a copy, writes the copy to the file, and only when that succeeded makes
  // it the current record. The lock is held throughout, so updates never interleave. Fails with
  // the write error's own text (without its causes).
  base::Result<void> update(const std::function<void(Settings&)>& change);

  base::Result<void> clear_resolution_pending();
  base::Result<void> reset_resolution();
  // The folder as text; bytes that are not UTF-8 become U+FFFD.
  base::Result<void> set_build_dir(const fs::path& folder);

  const fs::path& path() const { return path_; }

 private:
  const fs::path path_;
  mutable base::Mutex mutex_;
  Settings current_ GUARDED_BY(mutex_);
};

}  // namespace settings
