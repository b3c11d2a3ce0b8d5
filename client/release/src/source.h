#pragma once

// Where builds come from: the build file server over HTTP(S), or a folder holding the same tree
// ("channels/{channel}.json" with its ".minisig", "files/{sha256[0:2]}/{sha256}").

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/error.h"
#include "client/base/mutex.h"
#include "client/base/result.h"
#include "client/release/src/http_client.h"

namespace release::source {

namespace fs = std::filesystem;

// The file is not there at all (HTTP 404 or 410, or no such file in the folder), as opposed to
// a source that could not answer.
extern const base::ErrorKind kNotFound;

// The most `get` reads into memory.
inline constexpr std::uint64_t kMaxGetBytes = 16 * 1024 * 1024;

// The per-chunk hook of one download, shared by all its workers: reports progress and holds
// them together to one byte rate with a token bucket that holds at most one second's worth of
// bytes and starts empty.
class Throttle {
 public:
  using Progress = std::function<void(std::uint64_t bytes)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sleep = std::function<void(std::chrono::nanoseconds)>;

  // No rate (or 0) means no limit.
  explicit Throttle(std::optional<std::uint64_t> rate = std::nullopt, Progress progress = {});
  Throttle(std::optional<std::uint64_t> rate, Progress progress, Clock clock, Sleep sleep);

  // Called before each chunk is written; may sleep, never while holding the bucket's lock.
  void on_chunk(std::uint64_t bytes);

 private:
  std::optional<std::uint64_t> rate_;
  Progress progress_;
  Clock clock_;
  Sleep sleep_;
  base::Mutex mutex_;
  std::chrono::steady_clock::time_point last_ GUARDED_BY(mutex_);
  double tokens_ GUARDED_BY(mutex_) = 0;
};

// Both operations may be called from many threads at once.
class Source {
 public:
  virtual ~Source() = default;

  // A small file whole (at most kMaxGetBytes).
  virtual base::Result<std::string> get(std::string_view relative) = 0;

  // Downloads a file of `size` bytes into `destination`, continuing a partial file where the
  // source allows it. The destination never grows past `size`: a source that offers more fails
  // the fetch as soon as it does (a short file is the caller's to find). A partial file longer
  // than `size` is started again. Nothing is flushed to the disk: the caller flushes what it
  // keeps. The answer is the number of bytes this call wrote.
  virtual base::Result<std::uint64_t> fetch(std::string_view relative, const fs::path& destination,
                                            std::uint64_t size, Throttle& hook) = 0;
};

class FolderSource final : public Source {
 public:
  explicit FolderSource(fs::path folder) : folder_(std::move(folder)) {}

  base::Result<std::string> get(std::string_view relative) override;
  base::Result<std::uint64_t> fetch(std::string_view relative, const fs::path& destination,
                                    std::uint64_t size, Throttle& hook) override;

 private:
  fs::path folder_;
};

class HttpSource final : public Source {
 public:
  // `base` has no trailing "/". The limits are there for tests; `open` uses the defaults.
  HttpSource(std::string base, http::Proxy proxy, http::TimeLimits limits = {});

  base::Result<std::string> get(std::string_view relative) override;
  base::Result<std::uint64_t> fetch(std::string_view relative, const fs::path& destination,
                                    std::uint64_t size, Throttle& hook) override;

 private:
  std::string base_;
  http::Client client_;
};

// An HTTP source when `where` begins with "https://" or "http://" (proxy from the
// environment), else a folder source when it names an existing folder.
base::Result<std::unique_ptr<Source>> open(std::string_view where);

}  // namespace release::source
