#pragma once

// The checks for the launcher's own updates on the player's release channel (a background loop,
// the window gaining focus, the page's request) and what the last check found. The install and
// the commands are in update_commands.h; the release record, the download and the installer's
// start are the self-updater's (self_updater.h).
//
// Checks run one at a time: the last-check lock is held for the whole of a check, network
// included. A check that may answer from the cache does so while the last check was made for
// the same channel and is younger than the caller's maximum age (60 s after a failed check).
// Lock order: last check before found; the install permit before found.

#include <chrono>
#include <optional>
#include <string>

#include "client/base/json.h"
#include "client/base/result.h"
#include "src/runtime/async_lock.h"
#include "src/runtime/clock.h"
#include "src/runtime/permit.h"
#include "src/self_update/self_updater.h"
#include "src/shell/app_config.h"
#include "src/shell/settings.h"

namespace update {

using std::chrono::seconds;

inline constexpr seconds kFirstCheckDelay{10};
inline constexpr seconds kLoopPause{60};
inline constexpr seconds kLoopMaxAge{21600};
inline constexpr seconds kFocusMaxAge{300};
// A failed check is retried once it is this old, whatever maximum age the caller gave.
inline constexpr seconds kFailedMaxAge{60};
inline constexpr seconds kUpdaterTimeout{30};
inline constexpr const char* kInstallerArgument = "/R";

struct LastCheck {
  runtime::Clock::time_point at;  // when it finished
  settings::Channel channel;      // read at its start
  bool ok = false;
};

struct Found {
  settings::Channel channel = settings::Channel::stable;
  std::optional<updater::Update> update;
};

// What the page receives: "channel", "version", "notes" (null when absent or only white space).
struct UpdateInfo {
  settings::Channel channel;
  std::string version;
  std::optional<std::string> notes;
};
base::json::Value to_json(const UpdateInfo& info);
base::json::Value to_json(const std::optional<UpdateInfo>& info);  // null for none
UpdateInfo info_of(const updater::Update& update, settings::Channel channel);

// One shared object for the whole run: no check made, nothing found, no install at first.
struct Updates {
  runtime::AsyncLock last_check_lock;   // held for a whole check
  std::optional<LastCheck> last_check;  // guarded by last_check_lock
  runtime::AsyncLock found_lock;        // held briefly, and for a whole install
  Found found;                          // guarded by found_lock
  runtime::Permit install_permit;       // taken with a try only
};

// Whether the launcher's self-update is switched on: its public key, trimmed, is not empty.
bool updates_enabled(const app::Config& config);

// "{api base}/launcher/version?channel={channel}&updater=1"
std::string release_address(const std::string& api_base, settings::Channel channel);

struct Services;

// What the last successful check found for `channel`, if anything.
asio::awaitable<std::optional<UpdateInfo>> stored_update(Updates& updates,
                                                         settings::Channel channel);

// The update offered for the current channel, or none; an error carries the updater's text.
// With a maximum age it may answer from the last check; without one it always asks the service.
asio::awaitable<base::Result<std::optional<UpdateInfo>>> check(
    Services services, std::optional<runtime::Clock::duration> max_age);

// The background task: first after 10 s, then a check every 60 s that goes to the network
// once the last successful check is 6 hours old.
asio::awaitable<void> update_loop(Services services);

// Starts a check with a maximum age of 5 minutes as a task of its own; the answer is dropped.
void spawn_focus_update_check(const Services& services);

// What the frame calls when the main window gains focus (not when it loses it).
void on_window_focus(const Services& services);

}  // namespace update
