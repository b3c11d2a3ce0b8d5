/*
 * Stores each download report in the manager, then sends a status built from that same state,
 * throttled by the time of the last send.
 */
#include "src/game_build/progress_reporter.h"

#include <chrono>

#include "src/game_build/status.h"

namespace client_build {

// last_emit_ starts one second back, beyond the 200 ms gap, so the first report passes the
// throttle.
ProgressReporter::ProgressReporter(runtime::Clock& clock, events::Sink& events, Manager manager,
                                   std::filesystem::path folder,
                                   std::optional<InstalledBuild> installed)
    : clock_(clock),
      events_(events),
      manager_(std::move(manager)),
      folder_(std::move(folder)),
      installed_(std::move(installed)),
      last_emit_(clock.now() - std::chrono::seconds(1)) {}

void ProgressReporter::report(std::uint64_t downloaded, std::uint64_t total) {
  manager_.set_progress(downloaded, total);
  base::MutexLock lock(mutex_);
  const runtime::Clock::time_point now = clock_.now();
  // After a send at 0 ms, a report at 150 ms is only stored and one at 210 ms goes out.
  if (downloaded == total || now - last_emit_ >= std::chrono::milliseconds(200)) {
    last_emit_ = now;
    emit_build_status(events_, manager_.status(folder_, installed_));
  }
}

}  // namespace client_build
