#include "client/release/src/download.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/base/mutex.h"
#include "client/base/numeric.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/state.h"
#include "client/release/src/workers.h"

namespace release::update {

using base::Error;
using base::Result;
using base::saturating_add;
using manifest::FileEntry;

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr std::chrono::milliseconds kPauseStep{300};
constexpr std::uint32_t kLongestPauseSteps = 10;
constexpr std::size_t kMaxWorkers = 16;

std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// The length of a file; 0 when it is missing or cannot be queried.
std::uint64_t length_of(const fs::path& path) {
  const auto st = stat_of(path);
  return st ? static_cast<std::uint64_t>(st->st_size) : 0;
}

fs::path partial_path(const fs::path& staging, const std::string& sha256) {
  return staging / (sha256 + ".part");
}

// What the workers of one download share. It lives on the stack of download_all while they run.
struct Shared {
  Shared(std::vector<FileEntry> jobs, fs::path staging_folder, source::Source& from,
         source::Throttle& chunk_hook, const Options& download_options)
      : queue(std::move(jobs)),
        staging(std::move(staging_folder)),
        source(from),
        hook(chunk_hook),
        options(download_options) {}

  base::Mutex queue_mutex;
  std::vector<FileEntry> queue GUARDED_BY(queue_mutex);  // taken from the end
  std::atomic<bool> failed{false};
  base::Mutex errors_mutex;
  std::vector<Error> errors GUARDED_BY(errors_mutex);  // in the order the blobs failed
  std::atomic<std::uint64_t> downloaded{0};
  fs::path staging;
  source::Source& source;
  source::Throttle& hook;
  const Options& options;
};

// One blob, with its attempts: fetched into its partial file, checked for length and hash, then
// renamed to its hash.
Result<void> download_blob(Shared& shared, const FileEntry& job) {
  const fs::path partial = partial_path(shared.staging, job.sha256);
  const fs::path blob = shared.staging / job.sha256;
  const std::string address = fmt::format("files/{}/{}", job.sha256.substr(0, 2), job.sha256);
  const std::uint32_t attempts = std::max<std::uint32_t>(shared.options.retries, 1);

  std::optional<Error> last;
  for (std::uint32_t k = 0; k < attempts; ++k) {
    if (k >= 1) {
      const auto pause = kPauseStep * std::min(k, kLongestPauseSteps);
      if (shared.options.pause) {
        shared.options.pause(pause);
      } else {
        std::this_thread::sleep_for(pause);
      }
    }
    auto fetched = shared.source.fetch(address, partial, job.size, shared.hook);
    if (!fetched) {
      // Another attempt cannot help a full disk, and would only fill it again.
      if (is_disk_full(fetched.error())) {
        return Error("Недостаточно места на диске", std::move(fetched).error());
      }
      last = std::move(fetched).error();
      continue;
    }
    shared.downloaded += *fetched;

    const std::uint64_t length = length_of(partial);
    if (length < job.size) {
      // The next attempt resumes from here.
      last = Error(fmt::format("пришло {} из {} байт", length, job.size));
      continue;
    }
    if (length == job.size) {
      // The blob is flushed with all the others before the journal is written; writing it out
      // now spreads that work over the download.
      fsutil::start_writeback(partial);
      ASSIGN_OR_RETURN(std::string digest, fsutil::sha256_file(partial));
      if (digest == job.sha256) {
        if (::rename(partial.c_str(), blob.c_str()) != 0) return base::last_system_error();
        return base::ok();
      }
    }
    // Too long or wrong: what the partial file holds cannot be resumed from.
    if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return base::last_system_error();
    last = Error("хеш не совпал с манифестом, файл скачан заново");
  }
  return *last;
}

void download_worker(Shared& shared) {
  while (!shared.failed) {
    FileEntry job;
    {
      base::MutexLock lock(shared.queue_mutex);
      if (shared.queue.empty()) return;
      job = std::move(shared.queue.back());
      shared.queue.pop_back();
    }
    if (auto done = download_blob(shared, job); !done) {
      shared.failed = true;
      base::MutexLock lock(shared.errors_mutex);
      shared.errors.push_back(done.error().context(fmt::format("не скачался {}", job.path)));
    }
  }
}

// The most the folder grows during apply: each file is copied beside its target before it is
// renamed over it, while the files before it have already grown the folder.
std::uint64_t apply_peak(const fs::path& root, const std::vector<FileEntry>& writes) {
  std::uint64_t growth = 0;
  std::uint64_t peak = 0;
  for (const FileEntry& w : writes) {
    const auto target = fsutil::join_inside(root, w.path);
    const std::uint64_t on_disk = target ? length_of(*target) : 0;
    peak = std::max(peak, saturating_add(w.size, growth));
    if (w.size > on_disk) growth = saturating_add(growth, w.size - on_disk);
  }
  return peak;
}

Result<void> check_space(const fs::path& root, const fs::path& staging,
                         const std::vector<FileEntry>& writes, std::uint64_t remaining,
                         const Options& options) {
  auto free = options.free_space ? options.free_space(staging) : fsutil::free_space(staging);
  // Without a figure the download goes ahead; a full disk then stops it with its own error.
  if (!free) return base::ok();
  const std::uint64_t needed = saturating_add(remaining, apply_peak(root, writes));
  if (needed <= *free) return base::ok();
  const std::uint64_t short_by = needed - *free;
  return Error(fmt::format("Недостаточно места на диске. Освободите ещё {} МБ.",
                           short_by / kMegabyte + (short_by % kMegabyte != 0 ? 1 : 0)));
}

// The journal that follows lets apply take the staged blobs as they are, so they must be on the
// disk first, reused ones too (a run cut short may have left them unflushed). Fetching flushes
// nothing: one flush of all of them here, many at a time, costs less than one per blob.
Result<void> flush_blobs(const fs::path& staging, const std::vector<const FileEntry*>& blobs) {
  std::vector<std::optional<Error>> failures(blobs.size());
  for_each_index(blobs.size(), fsutil::kParallelReaders, [&](std::size_t i) {
    if (auto synced = fsutil::sync_file(staging / blobs[i]->sha256); !synced) {
      failures[i] = std::move(synced).error();
    }
  });
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!failures[i]) continue;
    Error cause = std::move(*failures[i]);
    if (is_disk_full(cause)) cause = Error("Недостаточно места на диске", std::move(cause));
    return cause.context(fmt::format("не скачался {}", blobs[i]->path));
  }
  // The blobs' names in the staging folder, which the journal refers to.
  if (!blobs.empty()) RETURN_IF_ERROR(fsutil::sync_folder(staging));
  return base::ok();
}

}  // namespace

void DownloadProgress::add(std::uint64_t bytes) {
  base::MutexLock lock(mutex_);
  done_ = saturating_add(done_, bytes);
  callback_(std::min(done_, total_), total_);
}

Result<std::uint64_t> download_all(const fs::path& root, source::Source& source,
                                   const std::vector<FileEntry>& writes, const Options& options) {
  const fs::path staging = fsutil::join_rel(root, kStagingPath);
  RETURN_IF_ERROR(fsutil::make_folders(root, staging));

  std::vector<const FileEntry*> blobs;  // one entry per distinct blob
  std::unordered_set<std::string> seen;
  for (const FileEntry& w : writes) {
    if (seen.insert(w.sha256).second) blobs.push_back(&w);
  }
  // The blobs an earlier run staged, hashed by parallel readers.
  std::vector<fs::path> staged;
  std::vector<std::optional<std::size_t>> staged_as(blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const fs::path blob = staging / blobs[i]->sha256;
    if (const auto st = stat_of(blob); st && S_ISREG(st->st_mode)) {
      staged_as[i] = staged.size();
      staged.push_back(blob);
    }
  }
  std::vector<Result<std::string>> digests = fsutil::sha256_files(staged);

  std::vector<FileEntry> jobs;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const FileEntry& w = *blobs[i];
    if (staged_as[i]) {
      Result<std::string>& digest = digests[*staged_as[i]];
      if (!digest) return std::move(digest).error();
      if (*digest == w.sha256) continue;
    }
    const fs::path blob = staging / w.sha256;
    std::error_code ignored;
    fs::remove(blob, ignored);
    // A partial file is written to; anything else in its place (a link) goes.
    const fs::path partial = partial_path(staging, w.sha256);
    struct stat st {};
    if (::lstat(partial.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) fs::remove(partial, ignored);
    jobs.push_back(w);
  }

  std::uint64_t remaining = 0;
  for (const FileEntry& job : jobs) {
    const std::uint64_t partial = length_of(partial_path(staging, job.sha256));
    if (partial < job.size) remaining = saturating_add(remaining, job.size - partial);
  }
  if (!writes.empty()) RETURN_IF_ERROR(check_space(root, staging, writes, remaining, options));

  std::optional<DownloadProgress> progress;
  source::Throttle::Progress on_chunk;
  if (options.progress) {
    options.progress(0, remaining);
    progress.emplace(options.progress, remaining);
    on_chunk = [&progress](std::uint64_t bytes) { progress->add(bytes); };
  }
  source::Throttle hook(options.rate_limit, std::move(on_chunk));

  // Workers beyond the number of jobs would find nothing to take.
  const std::size_t count =
      std::min(std::clamp<std::size_t>(options.threads, 1, kMaxWorkers), jobs.size());
  Shared shared(std::move(jobs), staging, source, hook, options);
  run_workers(count, [&shared] { download_worker(shared); });

  base::MutexLock lock(shared.errors_mutex);
  if (!shared.errors.empty()) return shared.errors.front();

  RETURN_IF_ERROR(flush_blobs(staging, blobs));
  return shared.downloaded.load();
}

bool is_disk_full(const Error& error) {
  for (const Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->is(base::kSystemError) && (e->code() == ENOSPC || e->code() == EDQUOT)) return true;
  }
  return false;
}

}  // namespace release::update
