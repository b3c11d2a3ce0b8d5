/*
 * Times start-up and checks whether two servers answer, giving both results to the page as JSON.
 * app_info marks the interface instant and reports the spans between the marks in Startup.
 * check_services takes a snapshot of the settings, builds both URLs from it, and awaits probe_all,
 * which runs two HEAD probes and a disk query side by side. Failures become values in the report,
 * a status or an absent figure, so one failing check does not hide the others; telemetry is
 * written only after all three have ended.
 */
#include "src/shell/diagnostics.h"

#include <array>
#include <cerrno>
#include <exception>

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <fmt/format.h>

#include "client/release/src/fsutil.h"
#include "src/net/http_clients.h"
#include "src/runtime/blocking.h"

namespace diagnostics {

using base::json::Value;

namespace {

constexpr std::array<base::json::EnumText<ServiceStatus>, 4> kStatuses{{
    {ServiceStatus::ok, "ok"},
    {ServiceStatus::missing, "missing"},
    {ServiceStatus::error, "error"},
    {ServiceStatus::offline, "offline"},
}};

// Whole milliseconds of a span that must not be negative.
std::optional<std::uint64_t> whole_ms(runtime::Clock::duration span) {
  // Checked before the cast, because a negative count would wrap to a huge unsigned number. The
  // conversion drops fractions: 1.9 ms gives 1.
  if (span.count() < 0) return std::nullopt;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

// Gives null until both later instants are marked, or when they are out of order. With the start
// at 0 ms, setup at 120 and interface at 450, the result is setup_ms 120 and interface_ms 330,
// since the second span counts from setup.
Value startup_times(const Startup& startup) {
  const auto setup = startup.setup();
  const auto interface = startup.interface();
  if (!setup || !interface) return nullptr;
  const auto setup_ms = whole_ms(*setup - startup.start());
  const auto interface_ms = whole_ms(*interface - *setup);
  if (!setup_ms || !interface_ms) return nullptr;
  Value times = Value::object();
  times["setup_ms"] = *setup_ms;
  times["interface_ms"] = *interface_ms;
  return times;
}

// The free space, or none also when the blocking job itself failed.
asio::awaitable<std::optional<std::uint64_t>> free_bytes_on_pool(std::filesystem::path folder) {
  try {
    // The job may borrow folder because the parameter is a copy in this coroutine's frame, which
    // stays alive while the job is awaited.
    co_return co_await runtime::blocking([&folder] { return free_bytes(folder); });
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

void record_probe(telemetry::Telemetry& telemetry, std::string_view channel, std::string_view name,
                  ServiceStatus status) {
  // Both calls come after the probe has ended, so the time between them is not the probe's
  // duration. Only ok counts as success; missing is recorded like error and offline.
  auto id = telemetry.start_operation(channel, name);
  telemetry.finish_operation(id, status == ServiceStatus::ok);
}

}  // namespace

// The unnamed argument only selects the overload by its type. The span views a static table, so it
// stays valid after the return.
std::span<const base::json::EnumText<ServiceStatus>> enum_texts(ServiceStatus) {
  return kStatuses;
}

Value app_info(Startup& startup, const runtime::Clock& clock, const app::Config& config,
               bool updates) {
  // Marked before startup_times reads it, so even the first reply can contain the times. Later
  // calls leave the mark alone and report the same spans.
  startup.mark_interface(clock.now());
  Value info = Value::object();
  info["startup"] = startup_times(startup);
  info["version"] = config.version;
  info["api_url"] = config.api_base;
  info["updates"] = updates;
  return info;
}

// The url is taken by value so that it lives in the coroutine's frame; client is only referenced
// and must outlive the probe.
asio::awaitable<ServiceStatus> probe(const http::Client& client, std::string url) {
  // A named request: GCC 12 corrupts memory with a braced temporary argument of a co_await.
  http::Request request{.method = http::Method::head, .url = std::move(url)};
  auto answer = co_await client.send(std::move(request));
  // Tested first, since there is a status to read only when an answer came.
  if (!answer.ok()) co_return ServiceStatus::offline;
  if (answer->status == 200) co_return ServiceStatus::ok;
  if (answer->status == 404) co_return ServiceStatus::missing;
  co_return ServiceStatus::error;
}

// Climbs from the folder towards the root until a query succeeds. If only /games exists, asking
// for /games/a/b queries /games/a/b, then /games/a, then returns the figure for /games.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder,
                                        const FreeSpaceQuery& query) {
  std::filesystem::path path = folder;
  while (true) {
    base::Result<std::uint64_t> free = query(path);
    if (free.ok()) return *free;
    const base::Error* system = free.error().find(base::kSystemError);
    // Only a path that does not exist sends the search upwards. Another failure, such as denied
    // access, ends it without a figure.
    if (system == nullptr || system->code() != ENOENT) return std::nullopt;
    std::filesystem::path parent = path.parent_path();
    // The parent of "/" is "/" itself and the parent of a relative "build" is empty; without both
    // tests the loop would not end properly.
    if (parent.empty() || parent == path) return std::nullopt;
    path = std::move(parent);
  }
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  return free_bytes(
      folder, [](const std::filesystem::path& path) { return release::fsutil::free_space(path); });
}

Value to_json(const ServiceReport& report) {
  Value out = Value::object();
  out["api"] = base::json::enum_text(report.api);
  out["cdn"] = base::json::enum_text(report.cdn);
  // Null means unknown, which keeps it apart from a disk with 0 bytes free.
  out["free_bytes"] = report.free_bytes ? Value(*report.free_bytes) : Value(nullptr);
  return out;
}

namespace {

// The two probes and the free-space query, all three at once.
asio::awaitable<ServiceReport> probe_all(const http::Client& client, std::string api_url,
                                         std::string build_url, std::filesystem::path folder) {
  auto executor = co_await asio::this_coro::executor;
  // Each child delivers an exception pointer and a value, in the order the children are listed.
  // Exceptions arrive here as data, so they would be lost without the rethrows below. wait_for_all
  // lets a slow child finish after the others are done.
  auto [order, api_error, api, cdn_error, cdn, free_error, free] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, probe(client, std::move(api_url)), asio::experimental::deferred),
          asio::co_spawn(executor, probe(client, std::move(build_url)),
                         asio::experimental::deferred),
          asio::co_spawn(executor, free_bytes_on_pool(std::move(folder)),
                         asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  // Only a cancellation of this task makes a child throw; it ends here the same way.
  if (api_error) std::rethrow_exception(api_error);
  if (cdn_error) std::rethrow_exception(cdn_error);
  if (free_error) std::rethrow_exception(free_error);
  co_return ServiceReport{api, cdn, free};
}

}  // namespace

asio::awaitable<ServiceReport> check_services(Services services, http::Options client_options) {
  const std::filesystem::path folder = services.build_dir();
  // One snapshot serves the manifest URL and the telemetry records, so both name the same channel
  // even if the player switches during the probes.
  const Settings settings = services.settings.get();
  const std::string channel(base::json::enum_text(settings.channel));
  std::string build_url = fmt::format("{}/channels/{}.json", services.build_server, channel);
  std::string api_url = fmt::format("{}/launcher/listing", services.config.api_base);
  // The probes hold references to this client. It lives in this frame, and probe_all is awaited
  // before the frame ends.
  const http::Client client(services.http, std::move(client_options));

  const ServiceReport report =
      co_await probe_all(client, std::move(api_url), std::move(build_url), folder);

  // Switched off while the probes ran: nothing is recorded.
  if (settings.telemetry && services.settings.get().telemetry) {
    record_probe(services.telemetry, channel, "probe_api", report.api);
    record_probe(services.telemetry, channel, "probe_cdn", report.cdn);
  }
  co_return report;
}

// The lambdas copy Services, but its reference members still point at the application's objects,
// which must outlive the registered commands.
void register_commands(commands::Registry& registry, const Services& services) {
  registry.add_sync("app_info", [services](const commands::Args&) -> base::Result<Value> {
    return app_info(services.startup, services.clock, services.config, services.updates);
  });
  registry.add_async(
      "check_services", [services](commands::Args) -> asio::awaitable<base::Result<Value>> {
        // Captures belong to the lambda object and not to the coroutine's frame, so the registered
        // lambda must still exist when this body runs. check_services then works on its own copy.
        const auto options = http::options_for(http::Use::service_check, services.config.version);
        co_return to_json(co_await check_services(services, options));
      });
}

}  // namespace diagnostics
