#pragma once

// The staged download: every blob an update will write is fetched into "brenvo/update/staging"
// under its SHA-256 and verified there before the game folder is touched. Several worker threads
// share one job queue, one byte rate and one progress count; a verified blob of an earlier,
// interrupted run is reused and a partial one resumes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/base/error.h"
#include "client/base/mutex.h"
#include "client/base/result.h"
#include "client/release/src/manifest.h"
#include "client/release/src/source.h"

namespace release::update {

namespace fs = std::filesystem;

// Told the total first, then the running count of bytes; called from any thread, one call at a
// time.
using ProgressCallback = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Settings of one install.
struct Options {
  // Cap on the download rate of all workers together, bytes per second; none or 0: no cap.
  std::optional<std::uint64_t> rate_limit;
  // The calling program's version, checked against a manifest's min_launcher.
  std::string launcher_version = "0.1.0";
  // Worker threads; 0 counts as 1, more than 16 as 16.
  std::size_t threads = 4;
  ProgressCallback progress;
  // Attempts per blob; 0 counts as 1.
  std::uint32_t retries = 5;

  // Seams for tests. Empty: the volume's own free space and a real pause between attempts.
  std::function<base::Result<std::uint64_t>(const fs::path& folder)> free_space;
  std::function<void(std::chrono::milliseconds)> pause;
};

// The progress of one download: adds each chunk to the done count and tells the caller, never
// more than the total, under a lock so that reports arrive one at a time and never decrease.
class DownloadProgress {
 public:
  DownloadProgress(ProgressCallback callback, std::uint64_t total)
      : callback_(std::move(callback)), total_(total) {}

  void add(std::uint64_t bytes);

 private:
  ProgressCallback callback_;
  base::Mutex mutex_;
  std::uint64_t done_ GUARDED_BY(mutex_) = 0;
  const std::uint64_t total_;
};

// Downloads every distinct blob of `writes` into the staging folder of `root` and verifies it.
// Checks the free space first. Answers the bytes fetched by this call. Blocking; all workers have
// ended when it returns.
base::Result<std::uint64_t> download_all(const fs::path& root, source::Source& source,
                                         const std::vector<manifest::FileEntry>& writes,
                                         const Options& options);

// True when some error in the chain is the system's "no space left" or "quota exceeded".
bool is_disk_full(const base::Error& error);

}  // namespace release::update
