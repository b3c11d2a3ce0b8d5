/*
 * Forwards both calls of a build source to the one it wraps and raises the job's shared counters
 * around fetch alone, so text read through get never shows in the numbers.
 */
#include "src/game_build/counting_source.h"

namespace client_build {

using base::Result;

CountingSource::CountingSource(std::unique_ptr<release::source::Source> inner,
                               std::shared_ptr<FetchStats> stats)
    : inner_(std::move(inner)), stats_(std::move(stats)) {}

Result<std::string> CountingSource::get(std::string_view relative) {
  return inner_->get(relative);
}

Result<std::uint64_t> CountingSource::fetch(std::string_view relative,
                                            const std::filesystem::path& destination,
                                            std::uint64_t size, release::source::Throttle& hook) {
  Result<std::uint64_t> fetched = inner_->fetch(relative, destination, size, hook);
  // Counted once the inner fetch has returned; a failed one raises both counters.
  stats_->fetches.fetch_add(1);
  if (!fetched.ok()) stats_->failures.fetch_add(1);
  return fetched;
}

}  // namespace client_build
