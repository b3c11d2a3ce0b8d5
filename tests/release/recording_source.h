#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/release/src/source.h"

namespace test {

// Passes fetches on and records each one with the length its destination had before it.
// With `gather` set, the first fetches wait until that many are in flight at once, so that the
// most seen in flight is the number of workers that really run.
class RecordingSource : public release::source::Source {
 public:
  explicit RecordingSource(release::source::Source& inner, std::size_t gather = 0)
      : inner_(inner), gather_(gather) {}

  base::Result<std::string> get(std::string_view relative) override { return inner_.get(relative); }
  base::Result<std::uint64_t> fetch(std::string_view relative,
                                    const std::filesystem::path& destination, std::uint64_t size,
                                    release::source::Throttle& hook) override {
    {
      std::unique_lock lock(mutex_);
      std::error_code ec;
      const auto existing =
          std::filesystem::exists(destination) ? std::filesystem::file_size(destination, ec) : 0;
      fetched_.emplace_back(relative, existing);
      most_in_flight_ = std::max(most_in_flight_, ++in_flight_);
      if (in_flight_ >= gather_) gathered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return gathered_; });
    }
    auto result = inner_.fetch(relative, destination, size, hook);
    std::lock_guard lock(mutex_);
    --in_flight_;
    return result;
  }

  // (blob address, bytes already in the partial file), in the order of the calls.
  std::vector<std::pair<std::string, std::uint64_t>> fetched() {
    std::lock_guard lock(mutex_);
    return fetched_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    fetched_.clear();
  }
  std::size_t most_in_flight() {
    std::lock_guard lock(mutex_);
    return most_in_flight_;
  }

 private:
  release::source::Source& inner_;
  const std::size_t gather_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::uint64_t>> fetched_;
  std::size_t in_flight_ = 0;
  std::size_t most_in_flight_ = 0;
  bool gathered_ = false;
};

}  // namespace test
