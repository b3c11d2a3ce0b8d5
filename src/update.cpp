/*
 * Finds new launcher versions on the chosen settings channel and installs them on request. The
 * timed loop, window focus and the commands all go through check, which asks the service or reuses
 * a recent answer, stores what it found in the shared Updates state and emits an event. Installing
 * works from that stored find, never from a fresh query, so a check must have succeeded for the
 * current channel first. Each stored result carries its channel, because the player can switch
 * channels while a coroutine is suspended.
 */
#include "src/update.h"

#include <fmt/format.h>

#include "src/app/app.h"
#include "src/runtime/blocking.h"
#include "src/shell/telemetry.h"

namespace update {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

// Empty text counts as blank too, since the search then finds nothing and also returns npos.
bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// What the last successful check found for `channel`, if anything.
asio::awaitable<std::optional<UpdateInfo>> stored_update(Updates& updates,
                                                         settings::Channel channel) {
  auto held = co_await updates.found_lock.lock();
  // A find for another channel is treated as no find, so switching channels never shows the old
  // channel's version.
  if (!updates.found.update || updates.found.channel != channel) co_return std::nullopt;
  co_return info_of(*updates.found.update, channel);
}

// Has three outcomes: an error when the updater cannot be built or the check fails, an empty
// optional when there is no update, or the update itself. It touches no shared state; check does
// the recording.
asio::awaitable<Result<std::optional<updater::Update>>> ask_service(app::App& app,
                                                                    settings::Channel channel) {
  updater::Options options{.endpoints = {release_address(app.config().api_base, channel)},
                           .timeout = kUpdaterTimeout,
                           .installer_args = {kInstallerArgument}};
  auto built = app.self_updater().build(std::move(options));
  if (!built) co_return std::move(built).error();
  co_return co_await built->check();
}

// An unknown total becomes null rather than 0, so the receiver can tell a missing size from an
// empty download.
Value progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  Value progress = Value::object();
  progress["downloaded"] = downloaded;
  progress["total"] = total ? Value(*total) : Value(nullptr);
  return progress;
}

// Both locks are held until the end; the caller records a failure once they are released.
asio::awaitable<Result<void>> install(app::App& app) {
  Updates& updates = app.updates();
  // Taken without waiting: a second install is refused at once instead of queueing and installing
  // again after the first.
  auto permit = updates.install_permit.try_take();
  if (!permit) co_return Error("обновление уже устанавливается");
  auto held = co_await updates.found_lock.lock();
  const Found& found = updates.found;
  // The find must belong to the channel selected now; after a switch the player needs a successful
  // check on the new channel before installing.
  if (!found.update || found.channel != app.settings().get().channel) {
    co_return Error("обновления нет");
  }

  // Pieces arrive one after another on the HTTP transport's thread.
  std::uint64_t downloaded = 0;
  // Holding downloaded by reference works because install stays suspended in the co_await below
  // while pieces arrive. Pieces of 100 and 50 bytes are reported as 100, then 150.
  auto on_piece = [&app, &downloaded](std::uint64_t length, std::optional<std::uint64_t> total) {
    downloaded += length;
    (void)app.emit("update-progress", progress_json(downloaded, total));
  };
  auto bytes = co_await app.self_updater().download(*found.update, on_piece);
  if (!bytes) co_return std::move(bytes).error();
  // Dropping the bytes removes them.
  if (app.settings().get().channel != found.channel) co_return Error("канал обновлений изменился");

  // The installation runs through runtime::blocking so that it does not hold up the coroutines.
  // The lambda may refer to locals because this frame lives until the co_await finishes.
  const updater::SelfUpdater& self = app.self_updater();
  co_return co_await runtime::blocking([&] { return self.install(std::move(*bytes)); });
}

// Drops the result so the check can be spawned with nobody waiting for it. The task keeps a
// reference to app, which therefore has to outlive it.
asio::awaitable<void> focus_check(app::App& app) {
  (void)co_await check(app, kFocusMaxAge);
}

}  // namespace

bool updates_enabled(const app::Config& config) {
  return !is_blank(config.updater_public_key);
}

UpdateInfo info_of(const updater::Update& update, settings::Channel channel) {
  UpdateInfo info{.channel = channel, .version = update.version, .notes = std::nullopt};
  // Blank notes are left out, so the JSON carries null for them just as for missing notes.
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

// The base is used as it stands, so it should come without a trailing slash; otherwise the path
// starts with two.
std::string release_address(const std::string& api_base, settings::Channel channel) {
  return fmt::format("{}/launcher/version?channel={}&updater=1", api_base,
                     base::json::enum_text(channel));
}

// Without max_age the service is asked whatever the age of the last check; with it, a recent
// enough answer for the same channel is served from the store. When updates are switched off the
// result is an empty success, not an error, and no event is emitted.
asio::awaitable<Result<std::optional<UpdateInfo>>> check(
    app::App& app, std::optional<runtime::Clock::duration> max_age) {
  if (!updates_enabled(app.config())) co_return std::nullopt;
  Updates& updates = app.updates();
  runtime::Clock& clock = app.clock();

  // Held to the end: one check at a time, and the others queue behind it.
  auto held = co_await updates.last_check_lock.lock();
  // Read after the lock is obtained, since the channel may have changed while this call was
  // queued.
  const settings::Channel channel = app.settings().get().channel;
  if (max_age && updates.last_check && updates.last_check->channel == channel) {
    const LastCheck& last = *updates.last_check;
    // A failed check has its own age limit, so the caller's limit applies after successes only.
    // Within it the caller gets the earlier find, if there is one, rather than the error.
    const runtime::Clock::duration limit = last.ok ? *max_age : kFailedMaxAge;
    const auto now = clock.now();
    // If the clock has moved back behind the last check, the age counts as zero instead of
    // negative.
    const auto elapsed = now > last.at ? now - last.at : runtime::Clock::duration::zero();
    if (elapsed < limit) co_return co_await stored_update(updates, channel);
  }

  auto outcome = co_await ask_service(app, channel);
  // Recorded for failures too, and before the early returns below, so that callers queued on the
  // lock see this attempt. The time is taken after the answer, so a slow request does not use up
  // its own age limit.
  updates.last_check = LastCheck{.at = clock.now(), .channel = channel, .ok = outcome.ok()};
  if (!outcome) {
    app.telemetry().track(telemetry::EventType::update_error, std::nullopt, "check",
                          outcome.error().chain());
    co_return std::move(outcome).error();
  }

  // The player switched channels meanwhile: this outcome is for the other channel.
  const settings::Channel current = app.settings().get().channel;
  // The stored find is left alone here. The last check stays marked with the old channel, so the
  // next check for the new one does ask the service.
  if (current != channel) co_return co_await stored_update(updates, current);

  std::optional<UpdateInfo> info;
  // Must come before the outcome is moved into the store below.
  if (*outcome) info = info_of(**outcome, channel);
  {
    // This inner scope releases the lock before the event is emitted. The lock order is
    // last_check_lock, then found_lock; keep to it in new code, or two coroutines could wait for
    // each other.
    auto found = co_await updates.found_lock.lock();
    updates.found = Found{.channel = channel, .update = std::move(*outcome)};
  }
  (void)app.emit("update", to_json(info));
  co_return info;
}

// Never returns. The pause starts once a check has finished, so a slow check delays the next one
// instead of overlapping it.
asio::awaitable<void> update_loop(app::App& app) {
  co_await app.clock().sleep_for(kFirstCheckDelay);
  while (true) {
    (void)co_await check(app, kLoopMaxAge);
    co_await app.clock().sleep_for(kLoopPause);
  }
}

void spawn_focus_update_check(app::App& app) {
  app.runtime().spawn(focus_check(app));
}

void on_window_focus(app::App& app) {
  if (updates_enabled(app.config())) spawn_focus_update_check(app);
}

void register_commands(commands::Registry& registry, app::App& app) {
  // Answers from the store alone, so it starts no request.
  registry.add_async("update_info", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    const settings::Channel channel = app.settings().get().channel;
    co_return to_json(co_await stored_update(app.updates(), channel));
  });

  registry.add_async("check_update", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    // Passing no age limit makes the player's own request reach the service even right after an
    // automatic check.
    CO_ASSIGN_OR_RETURN(std::optional<UpdateInfo> info, co_await check(app, std::nullopt));
    co_return to_json(info);
  });

  registry.add_async("install_update", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    auto installed = co_await install(app);
    // Refusals, such as no update or an installation already running, come back as errors as well
    // and are therefore tracked like real failures.
    if (!installed) {
      app.telemetry().track(telemetry::EventType::update_error, std::nullopt, "install",
                            installed.error().chain());
      co_return std::move(installed).error();
    }
    co_return Value(nullptr);
  });
}

}  // namespace update
