#pragma once

// The install, update and repair jobs: the release library's install with the launcher's own
// inputs, the job slot around it, and what it tells telemetry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/base/result.h"
#include "src/game_build/build_status.h"
#include "src/game_build/counting_source.h"
#include "src/game_build/manager.h"
#include "src/game_build/services.h"
#include "src/runtime/asio.h"

namespace client_build {

// The player's download limit in bytes per second: none for 0, else 125,000 per Mbit/s.
std::optional<std::uint64_t> rate_limit(std::uint32_t download_limit_mbps);

// What the blocking body of an install, update or repair works with.
struct InstallInputs {
  std::string source_url;
  std::string key_text;
  std::string launcher_version;
  std::filesystem::path folder;
  std::optional<std::uint64_t> rate_limit;
  std::function<void(std::uint64_t downloaded, std::uint64_t total)> progress;
  std::shared_ptr<FetchStats> stats;
  Manager manager;
  bool beta = false;
  bool repair = false;
};

// Brings the folder to the channel's manifest (with four download threads and five attempts
// per file). Blocking. Failures are texts for the page.
base::Result<void> install(const InstallInputs& inputs);

// The install, update or repair job: takes the job slot, runs the install on the blocking pool,
// records telemetry (and, for a repair, the time of this full check), frees the slot; "build"
// goes out at both ends and with the progress.
asio::awaitable<base::Result<void>> run_build_job(Services services, Job job);

}  // namespace client_build
