#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "client/base/result.h"
#include "client/release/src/source.h"

namespace client_build {

// Blob fetches of one job, counted from any thread: every attempt, and those that failed.
struct FetchStats {
  std::atomic<std::uint64_t> fetches{0};
  std::atomic<std::uint64_t> failures{0};
};

// A build source that counts the fetches through it; everything else passes unchanged.
class CountingSource final : public release::source::Source {
 public:
  CountingSource(std::unique_ptr<release::source::Source> inner, std::shared_ptr<FetchStats> stats);

  base::Result<std::string> get(std::string_view relative) override;
  base::Result<std::uint64_t> fetch(std::string_view relative,
                                    const std::filesystem::path& destination, std::uint64_t size,
                                    release::source::Throttle& hook) override;

 private:
  std::unique_ptr<release::source::Source> inner_;
  std::shared_ptr<FetchStats> stats_;
};

}  // namespace client_build
