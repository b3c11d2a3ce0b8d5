#include "src/game_build/hourly_check.h"

#include "src/game_build/check.h"
#include "src/game_build/folder.h"
#include "src/game_build/install_job.h"
#include "src/game_build/installed.h"
#include "src/runtime/blocking.h"

namespace client_build {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstPassAfter = 15s;
constexpr auto kPassesApart = 3600s;
// Seven full days.
constexpr std::int64_t kFullCheckEvery = 604'800;

// One pass: the check, then at most one job. A job may still be refused when a command or a
// game start takes the build between the tests here and the job's own start.
asio::awaitable<void> check_pass(const Services& services) {
  const fs::path folder = build_dir(services.settings, services.folders);
  const Manager& manager = services.manager;
  auto installed = [&folder] { return installed_build(folder).has_value(); };
  if (!co_await runtime::blocking(std::move(installed))) co_return;
  if (manager.busy() || manager.is_running()) co_return;

  // A failed check is already the status's error, and telemetry has it.
  if (!(co_await check_build(services)).ok()) co_return;
  // A job's outcome is the status's error and telemetry's event likewise.
  if (repair_due(services.clock.wall_now(), services.settings.get().build_full_check_at)) {
    (void)co_await run_build_job(services, Job::repair);
  } else if (manager.state().available) {
    (void)co_await run_build_job(services, Job::update);
  }
}

}  // namespace

bool repair_due(std::chrono::system_clock::time_point now, std::uint64_t full_check_at) {
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (seconds < 0) return false;
  const auto now_seconds = static_cast<std::uint64_t>(seconds);
  const std::uint64_t age = now_seconds > full_check_at ? now_seconds - full_check_at : 0;
  return age >= static_cast<std::uint64_t>(kFullCheckEvery);
}

asio::awaitable<void> build_check_loop(Services services) {
  co_await services.clock.sleep_for(kFirstPassAfter);
  while (true) {
    co_await check_pass(services);
    // An hour from the end of the pass, so that passes never overlap.
    co_await services.clock.sleep_for(kPassesApart);
  }
}

}  // namespace client_build
