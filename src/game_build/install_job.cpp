/*
 * Carries one install, update or repair from claim to outcome. run_build_job takes the manager's
 * job slot, packs the settings into InstallInputs and has install do the blocking work on the
 * pool, where the source is opened, the channel resolved and the release library called. Back in
 * the coroutine it sends telemetry, saves the time of a successful repair and only then finishes
 * the slot, so the build stays busy until all that is done. The download counts come back through
 * the FetchStats that the inputs and the counting source share.
 */
#include "src/game_build/install_job.h"

#include <chrono>

#include <fmt/format.h>

#include "client/release/src/apply.h"
#include "client/release/src/channel.h"
#include "client/release/src/install.h"
#include "src/game_build/build_source.h"
#include "src/game_build/error_text.h"
#include "src/game_build/folder.h"
#include "src/game_build/installed.h"
#include "src/game_build/progress_reporter.h"
#include "src/game_build/status.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;

namespace {

constexpr std::size_t kDownloadThreads = 4;
constexpr std::uint32_t kAttemptsPerFile = 5;
constexpr std::uint64_t kBytesPerSecondPerMbit = 125'000;

// Whole Unix seconds; 0 for a clock set before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point at) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

std::optional<std::uint64_t> rate_limit(std::uint32_t download_limit_mbps) {
  // A setting of 0 becomes none, not a rate of zero bytes; 8 Mbit/s gives 8 * 125,000 = 1,000,000
  // bytes per second.
  if (download_limit_mbps == 0) return std::nullopt;
  // Widened before the multiplication: in 32 bits any limit from 34,360 Mbit/s up would wrap.
  return std::uint64_t{download_limit_mbps} * kBytesPerSecondPerMbit;
}

Result<void> install(const InstallInputs& in) {
  auto opened = release::source::open(in.source_url);
  if (!opened.ok()) return page_error(opened.error());
  CountingSource source(std::move(*opened), in.stats);
  const std::string channel = release::update::resolve_channel(source, in.beta ? "beta" : "stable");
  // The game keeps its files open; nothing in the folder has been touched yet.
  if (in.manager.is_running()) {
    return page_error(release::update::UpdateError::game_running("hl.exe"));
  }

  release::update::Options options;
  options.rate_limit = in.rate_limit;
  options.launcher_version = in.launcher_version;
  options.threads = kDownloadThreads;
  options.progress = in.progress;
  options.retries = kAttemptsPerFile;
  ASSIGN_OR_RETURN(release::minisign::PublicKey key, public_key(in.key_text));

  auto installed = release::update::install(in.folder, source, channel, key, options, in.repair);
  if (!installed.ok()) return page_error(installed.error());
  return base::ok();
}

asio::awaitable<Result<void>> run_build_job(Services services, Job job) {
  // Fails at once while another job or a game start holds the build; nothing has been reported by
  // then. From here on, leaving early frees the slot through its destructor.
  CO_ASSIGN_OR_RETURN(JobSlot slot, services.manager.begin_job(job));
  // The job's reports show the folder and the build it found there when it began.
  const fs::path folder = build_dir(services.settings, services.folders);
  const std::optional<InstalledBuild> installed = installed_build(folder);
  emit_build_status(services.events, services.manager.status(folder, installed));

  // A copy, so a channel or download limit changed while the job runs does not reach this job.
  const Settings chosen = services.settings.get();
  std::optional<std::string> operation;
  if (chosen.telemetry && job != Job::uninstall) {
    operation = services.telemetry.start_operation(base::json::enum_text(chosen.channel),
                                                   base::json::enum_text(job));
  }

  auto reporter = std::make_shared<ProgressReporter>(services.clock, services.events,
                                                     services.manager, folder, installed);
  InstallInputs inputs{
      .source_url = build_source_url(services.config.api_base),
      .key_text = services.config.build_public_key,
      .launcher_version = services.config.version,
      .folder = folder,
      .rate_limit = rate_limit(chosen.download_limit_mbps),
      .progress = [reporter](std::uint64_t downloaded,
                             std::uint64_t total) { reporter->report(downloaded, total); },
      .stats = std::make_shared<FetchStats>(),
      .manager = services.manager,
      .beta = chosen.channel == settings::Channel::beta,
      .repair = job == Job::repair,
  };
  // The reference holds because inputs stays in this coroutine's frame across the co_await; the
  // body must not outlive it.
  auto body = [&inputs] { return install(inputs); };
  Result<void> result = co_await runtime::blocking_result(std::move(body));

  if (!result.ok()) {
    services.telemetry.track(telemetry::EventType::update_error, std::nullopt, "build_install",
                             result.error().chain());
  } else if (job == Job::repair) {
    // The hourly check counts a week from here. A setting that cannot be saved keeps its old
    // value; the repair itself has succeeded all the same.
    const std::uint64_t now = unix_seconds(services.clock.wall_now());
    auto save = [&services, now] {
      return services.settings.update([now](Settings& s) { s.build_full_check_at = now; });
    };
    (void)co_await runtime::blocking_result(std::move(save));
  }

  // Read afresh, since the player may have switched telemetry off during the job. If it was
  // switched on meanwhile, operation is still empty and no counts are sent.
  if (services.settings.get().telemetry) {
    const std::uint64_t fetches = inputs.stats->fetches.load();
    // A job that fetched nothing sends no counts. With 120 attempts of which 3 failed, the text
    // ends in ".files.120.3".
    if (operation && fetches != 0) {
      services.telemetry.track(
          telemetry::EventType::operation, std::nullopt,
          fmt::format("{}.files.{}.{}", *operation, fetches, inputs.stats->failures.load()),
          std::nullopt);
    }
    services.telemetry.finish_operation(operation, result.ok());
  }

  // Finished before the last report, so the state that report draws on has no job any more and
  // already holds the outcome.
  slot.finish(result);
  emit_build_status(services);
  co_return result;
}

}  // namespace client_build
