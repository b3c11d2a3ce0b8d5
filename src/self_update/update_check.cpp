/*
 * Decides when the release service is asked for a newer launcher and remembers the outcome. Each
 * trigger goes through check(), which answers from the last result or builds a one-off updater for
 * the channel's address. Two shared records carry the state: last_check limits how often the
 * network is used, and found keeps the full release that an install needs later. Callers and the
 * event receive only the shorter UpdateInfo.
 */
#include "src/self_update/update_check.h"

#include <fmt/format.h>

#include "src/self_update/services.h"

namespace update {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

// Empty text is blank too, since the search then finds nothing.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

asio::awaitable<Result<std::optional<updater::Update>>> ask_service(const Services& services,
                                                                    settings::Channel channel) {
  updater::Options options{.endpoints = {release_address(services.config.api_base, channel)},
                           .timeout = kUpdaterTimeout,
                           .installer_args = {kInstallerArgument}};
  auto built = services.self_updater.build(std::move(options));
  if (!built) co_return std::move(built).error();
  co_return co_await built->check();
}

// Services is taken by value because the task outlives the call that spawned it.
asio::awaitable<void> focus_check(Services services) {
  (void)co_await check(services, kFocusMaxAge);
}

}  // namespace

bool updates_enabled(const app::Config& config) {
  return !is_blank(config.updater_public_key);
}

UpdateInfo info_of(const updater::Update& update, settings::Channel channel) {
  UpdateInfo info{.channel = channel, .version = update.version, .notes = std::nullopt};
  if (update.notes && !is_blank(*update.notes)) info.notes = update.notes;
  return info;
}

Value to_json(const UpdateInfo& info) {
  Value out = Value::object();
  out["channel"] = base::json::enum_text(info.channel);
  out["version"] = info.version;
  out["notes"] = info.notes ? Value(*info.notes) : Value(nullptr);
  return out;
}

Value to_json(const std::optional<UpdateInfo>& info) {
  return info ? to_json(*info) : Value(nullptr);
}

std::string release_address(const std::string& api_base, settings::Channel channel) {
  return fmt::format("{}/launcher/version?channel={}&updater=1", api_base,
                     base::json::enum_text(channel));
}

asio::awaitable<std::optional<UpdateInfo>> stored_update(Updates& updates,
                                                         settings::Channel channel) {
  // An install holds this lock during its whole download, so a caller may wait here that long.
  auto held = co_await updates.found_lock.lock();
  if (!updates.found.update || updates.found.channel != channel) co_return std::nullopt;
  co_return info_of(*updates.found.update, channel);
}

asio::awaitable<Result<std::optional<UpdateInfo>>> check(
    Services services, std::optional<runtime::Clock::duration> max_age) {
  if (!updates_enabled(services.config)) co_return std::nullopt;
  Updates& updates = services.updates;
  runtime::Clock& clock = services.clock;

  // Held to the end: one check at a time, and the others queue behind it.
  auto held = co_await updates.last_check_lock.lock();
  // Read only once the lock is held: the channel may have changed while this check queued behind
  // another.
  const settings::Channel channel = services.settings.get().channel;
  if (max_age && updates.last_check && updates.last_check->channel == channel) {
    const LastCheck& last = *updates.last_check;
    // With a last check 90 s old, a focus check (300 s) is answered from the store after a
    // success, but asks again after a failure, whose limit is 60 s.
    const runtime::Clock::duration limit = last.ok ? *max_age : kFailedMaxAge;
    const auto now = clock.now();
    const auto elapsed = now > last.at ? now - last.at : runtime::Clock::duration::zero();
    if (elapsed < limit) co_return co_await stored_update(updates, channel);
  }

  auto outcome = co_await ask_service(services, channel);
  // Recorded before the error branch so that failures also hold back the next request. A failure
  // leaves found untouched, so an earlier release can still be installed.
  updates.last_check = LastCheck{.at = clock.now(), .channel = channel, .ok = outcome.ok()};
  if (!outcome) {
    services.telemetry.track(telemetry::EventType::update_error, std::nullopt, "check",
                             outcome.error().chain());
    co_return std::move(outcome).error();
  }

  // The player switched channels meanwhile: this outcome is for the other channel.
  const settings::Channel current = services.settings.get().channel;
  // No event is sent and found stays as it was. last_check names the old channel, so the next
  // check for the new one goes to the network.
  if (current != channel) co_return co_await stored_update(updates, current);

  std::optional<UpdateInfo> info;
  // Copied out before the release is moved into found below.
  if (*outcome) info = info_of(**outcome, channel);
  {
    // Storing an empty result also clears an earlier find. The block frees the lock before the
    // event goes out.
    auto found = co_await updates.found_lock.lock();
    updates.found = Found{.channel = channel, .update = std::move(*outcome)};
  }
  (void)services.events.emit(events::kUpdate, to_json(info));
  co_return info;
}

asio::awaitable<void> update_loop(Services services) {
  co_await services.clock.sleep_for(kFirstCheckDelay);
  while (true) {
    (void)co_await check(services, kLoopMaxAge);
    // Waking every minute instead of every six hours lets a failed check or a switched channel be
    // picked up soon.
    co_await services.clock.sleep_for(kLoopPause);
  }
}

void spawn_focus_update_check(const Services& services) {
  services.runtime.spawn(focus_check(services));
}

void on_window_focus(const Services& services) {
  if (updates_enabled(services.config)) spawn_focus_update_check(services);
}

}  // namespace update
