#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "client/base/mutex.h"
#include "src/game_build/build_status.h"
#include "src/game_build/manager.h"
#include "src/runtime/clock.h"
#include "src/shell/events.h"

namespace client_build {

// The progress callback of one job: keeps the state's progress current on every report, and
// sends "build" at most every 200 ms of the clock, and always for the report that completes
// the download. The first report always goes out. The status it sends is made of what the job
// holds (its folder and the build installed there when it began) and the manager's state; the
// installed manifest is not read again.
class ProgressReporter {
 public:
  ProgressReporter(runtime::Clock& clock, events::Sink& events, Manager manager,
                   std::filesystem::path folder, std::optional<InstalledBuild> installed);

  // Called from the download's workers, one call at a time.
  void report(std::uint64_t downloaded, std::uint64_t total);

 private:
  runtime::Clock& clock_;
  events::Sink& events_;
  const Manager manager_;
  const std::filesystem::path folder_;
  const std::optional<InstalledBuild> installed_;
  base::Mutex mutex_;
  runtime::Clock::time_point last_emit_ GUARDED_BY(mutex_);
};

}  // namespace client_build
