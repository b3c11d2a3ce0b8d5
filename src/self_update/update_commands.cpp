/*
 * Serves the page's update requests from the state the checks keep. Installing never asks the
 * service for a release: it takes the stored one, so a check must first have found one for the
 * current channel. The release then passes from download to verification and start, and a failure
 * at any step returns to the command handler, which reports it to telemetry before the page gets
 * it.
 */
#include "src/self_update/update_commands.h"

#include "src/runtime/blocking.h"

namespace update {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

Value progress_json(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
  Value progress = Value::object();
  progress["downloaded"] = downloaded;
  progress["total"] = total ? Value(*total) : Value(nullptr);
  return progress;
}

// Both locks are held until the end; the caller records a failure once they are released.
asio::awaitable<Result<void>> install(const Services& services) {
  Updates& updates = services.updates;
  // Tried before waiting for found_lock, so a second install fails at once instead of queueing
  // behind the first.
  auto permit = updates.install_permit.try_take();
  if (!permit) co_return Error("обновление уже устанавливается");
  // Held across the download because found is used by reference: a check that finishes meanwhile
  // must wait before it replaces the release.
  auto held = co_await updates.found_lock.lock();
  const Found& found = updates.found;
  if (!found.update || found.channel != services.settings.get().channel) {
    co_return Error("обновления нет");
  }

  // Pieces arrive one after another on the HTTP transport's thread.
  std::uint64_t downloaded = 0;
  auto on_piece = [&services, &downloaded](std::uint64_t length,
                                           std::optional<std::uint64_t> total) {
    // Events carry the running sum: pieces of 100 and 50 bytes report 100, then 150.
    downloaded += length;
    (void)services.events.emit(events::kUpdateProgress, progress_json(downloaded, total));
  };
  auto bytes = co_await services.self_updater.download(*found.update, on_piece);
  if (!bytes) co_return std::move(bytes).error();
  // Dropping the bytes removes them.
  if (services.settings.get().channel != found.channel) {
    // found_lock does not cover the settings, so the channel can change during the download.
    co_return Error("канал обновлений изменился");
  }

  const updater::SelfUpdater& self = services.self_updater;
  // The lambda may capture by reference because this coroutine waits for it to finish.
  co_return co_await runtime::blocking([&] { return self.install(std::move(*bytes)); });
}

}  // namespace

void register_commands(commands::Registry& registry, const Services& services) {
  // Each handler keeps its own copy of services, as the registry holds it after this function
  // returns.
  registry.add_async("update_info", [services](commands::Args) -> asio::awaitable<Result<Value>> {
    const settings::Channel channel = services.settings.get().channel;
    co_return to_json(co_await stored_update(services.updates, channel));
  });

  registry.add_async("check_update", [services](commands::Args) -> asio::awaitable<Result<Value>> {
    CO_ASSIGN_OR_RETURN(std::optional<UpdateInfo> info, co_await check(services, std::nullopt));
    co_return to_json(info);
  });

  registry.add_async("install_update",
                     [services](commands::Args) -> asio::awaitable<Result<Value>> {
                       auto installed = co_await install(services);
                       if (!installed) {
                         services.telemetry.track(telemetry::EventType::update_error, std::nullopt,
                                                  "install", installed.error().chain());
                         co_return std::move(installed).error();
                       }
                       co_return Value(nullptr);
                     });
}

}  // namespace update
