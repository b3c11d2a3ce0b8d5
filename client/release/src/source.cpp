/*
 * Reads build files from an HTTP server or a folder, both behind one interface, and meters
 * downloads. `open` picks the source from the form of the address. `get` returns a small file in
 * memory under a size cap, while `fetch` writes to a destination and resumes what an earlier
 * attempt left there. In `fetch`, the length already on disk decides where reading starts, and
 * each chunk passes through the shared Throttle before it is written. The lengths are checked
 * before the destination is opened, because opening it may truncate it.
 */
#include "client/release/src/source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/base/mutex.h"
#include "client/release/src/fsutil.h"

namespace release::source {

using base::Error;
using base::Result;

const base::ErrorKind kNotFound{"source file not found"};

namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::string_view kUserAgent = "brenvo-release/0.1.0";

using fsutil::UniqueFd;

// The length of an existing file; 0 when there is none or it cannot be queried.
std::uint64_t existing_length(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

// A link in place of the partial file is not written through.
int open_for_writing(const fs::path& path, bool append) {
  // Appending puts new bytes right after the partial file without seeking the output; the other
  // mode empties the file so that no old tail survives.
  const int mode = append ? O_APPEND : O_TRUNC;
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | mode, 0644);
}

Error too_long(std::string_view where, std::uint64_t expected) {
  return Error(fmt::format("{}: больше ожидаемых {} байт", where, expected));
}

// "bytes 10-99/100" (or ".../*"): whether it is the range from `from` to the end of a file of
// `size` bytes, the one a "Range: bytes={from}-" request asked for.
bool is_asked_range(std::string_view value, std::uint64_t from, std::uint64_t size) {
  // Reads one decimal number that must be followed by `stop`, then drops both from `value`. With
  // "10-99/100" and '-', `out` becomes 10 and "99/100" is left for the next call. A number that
  // ends the text is refused, since its separator is absent.
  auto number = [&value](std::uint64_t& out, char stop) {
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    if (ec != std::errc() || end == value.data() || end == value.data() + value.size() ||
        *end != stop)
      return false;
    value.remove_prefix(static_cast<std::size_t>(end - value.data()) + 1);
    return true;
  };
  if (!value.starts_with("bytes ")) return false;
  value.remove_prefix(6);
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (!number(first, '-') || !number(last, '/')) return false;
  // The last position is inclusive: for `from` 10 and `size` 100 only 10-99 passes, as 99 + 1 is
  // 100. A shorter range such as 10-49 is refused.
  if (first != from || last + 1 != size) return false;
  if (value == "*") return true;
  std::uint64_t total = 0;
  // The total must use up the rest of the text, so "100x" fails as surely as a different total.
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), total);
  return ec == std::errc() && end == value.data() + value.size() && total == size;
}

Error status_error(const std::string& url, long status) {
  Error e(fmt::format("{}: HTTP {}", url, status));
  // The kind lets callers tell an absent file from a server that failed; other statuses carry only
  // the message.
  if (status == 404 || status == 410) return std::move(e).with_kind(kNotFound);
  return e;
}

}  // namespace

Throttle::Throttle(std::optional<std::uint64_t> rate, Progress progress)
    : Throttle(rate, std::move(progress), std::chrono::steady_clock::now,
               [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }) {}

// A rate of 0 becomes "no limit" here, which also keeps `on_chunk` from dividing by zero. `last_`
// is read from `clock_`, so `clock_` must stay declared before it in the class.
Throttle::Throttle(std::optional<std::uint64_t> rate, Progress progress, Clock clock, Sleep sleep)
    : rate_(rate == 0 ? std::nullopt : rate),
      progress_(std::move(progress)),
      clock_(std::move(clock)),
      sleep_(std::move(sleep)),
      last_(clock_()) {}

// Progress is reported even without a rate, and outside the lock, so a callback shared by several
// workers may run in parallel with itself.
void Throttle::on_chunk(std::uint64_t bytes) {
  if (progress_) progress_(bytes);
  if (!rate_) return;
  std::chrono::nanoseconds wait{0};
  {
    base::MutexLock lock(mutex_);
    const auto now = clock_();
    // A clock that has not advanced earns nothing; a negative interval would otherwise take tokens
    // away.
    const double elapsed = now > last_ ? std::chrono::duration<double>(now - last_).count() : 0.0;
    last_ = now;
    const double rate = static_cast<double>(*rate_);
    // The bucket may go below zero, and that debt is what spaces the workers out. At 1000 bytes
    // per second, an empty bucket, 0.5 s elapsed and a chunk of 1500 bytes give 500 - 1500 =
    // -1000, so this caller waits 1 s. Another 1000 bytes arriving at the same instant make it
    // -2000 and wait 2 s. The cap applies before the chunk is taken off, so a chunk larger than
    // one second's worth still gets through.
    tokens_ = std::min(tokens_ + elapsed * rate, rate) - static_cast<double>(bytes);
    if (tokens_ < 0) wait = std::chrono::nanoseconds(std::llround(-tokens_ / rate * 1e9));
  }
  // Sleeping after the lock is released lets other workers book their own share meanwhile.
  if (wait.count() > 0) sleep_(wait);
}

Result<std::string> FolderSource::get(std::string_view relative) {
  const fs::path path = fsutil::join_rel(folder_, relative);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because building the error text below may itself change errno.
    const int err = errno;
    Error e(path.string(), base::system_error(err));
    if (err == ENOENT || err == ENOTDIR) return std::move(e).with_kind(kNotFound);
    return e;
  }
  const Error too_big(fmt::format("{}: слишком большой", path.string()));
  // Refuses an oversized file before any of it is read into memory.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxGetBytes) return too_big;

  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return base::last_system_error();
  std::string out;
  std::vector<char> buffer(kChunkBytes);
  RETURN_IF_ERROR(
      fsutil::read_chunks(fd.get(), buffer, [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        // The file may have grown since its length was read.
        if (out.size() > kMaxGetBytes) return too_big;
        return base::ok();
      }));
  return out;
}

Result<std::uint64_t> FolderSource::fetch(std::string_view relative, const fs::path& destination,
                                          std::uint64_t size, Throttle& hook) {
  const fs::path path = fsutil::join_rel(folder_, relative);
  const std::uint64_t existing = existing_length(destination);
  UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.is_open()) return Error(path.string(), base::last_system_error());
  struct stat st {};
  // The length is taken from the open descriptor, so it belongs to the very file being read even
  // if the path is replaced meanwhile.
  if (::fstat(in.get(), &st) != 0) return base::last_system_error();
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length > size) return too_long(path.string(), size);

  // A partial file longer than the source cannot be a prefix of it: start again.
  const bool resume = existing > 0 && existing <= length;
  // Input skips what the destination already holds. With 100 bytes present and a source and `size`
  // of 300, reading starts at 100 and at most 200 bytes are taken. When the partial file already
  // equals the source, the loop finds nothing and the answer is 0.
  if (resume && ::lseek(in.get(), static_cast<off_t>(existing), SEEK_SET) < 0)
    return base::last_system_error();
  UniqueFd out(open_for_writing(destination, resume));
  if (!out.is_open()) return base::last_system_error();

  // Counts only bytes written by this call, not the resumed part.
  std::uint64_t count = 0;
  std::vector<char> buffer(kChunkBytes);
  // The file may grow while it is read; nothing past the blob's size is taken.
  RETURN_IF_ERROR(fsutil::read_chunks(
      in.get(), buffer,
      [&](std::string_view chunk) -> Result<void> {
        hook.on_chunk(chunk.size());
        RETURN_IF_ERROR(fsutil::write_all(out.get(), chunk));
        count += chunk.size();
        return base::ok();
      },
      size - (resume ? existing : 0)));
  // Closed explicitly because some file systems report a failed write only on close; the
  // destructor could not return that.
  RETURN_IF_ERROR(out.close());
  return count;
}

HttpSource::HttpSource(std::string base, http::Proxy proxy, http::TimeLimits limits)
    : base_(std::move(base)),
      client_(http::ClientOptions{std::string(kUserAgent), limits, std::move(proxy)}) {}

Result<std::string> HttpSource::get(std::string_view relative) {
  const std::string url = fmt::format("{}/{}", base_, relative);
  std::string body;
  http::Receiver receiver{
      .on_headers = [&](const http::ResponseHead& head) -> Result<bool> {
        if (head.status != 200) return status_error(url, head.status);
        return true;
      },
      .on_body = [&](std::string_view chunk) -> Result<void> {
        // Tested before appending, so the body in memory stays within the limit whatever length
        // the server declared.
        if (body.size() + chunk.size() > kMaxGetBytes)
          return Error(url, Error(fmt::format("body is longer than {} bytes", kMaxGetBytes)));
        body.append(chunk);
        return base::ok();
      },
  };
  Result<void> done = client_.get(url, {}, receiver);
  if (!done.ok()) {
    const Error& e = done.error();
    // Transport failures gain the URL here; errors built by the callbacks above already name it.
    if (e.is(http::kRequestFailed) || e.is(http::kBodyFailed)) return Error(url, e);
    return std::move(done).error();
  }
  return body;
}

Result<std::uint64_t> HttpSource::fetch(std::string_view relative, const fs::path& destination,
                                        std::uint64_t size, Throttle& hook) {
  const std::string url = fmt::format("{}/{}", base_, relative);
  const std::uint64_t existing = existing_length(destination);
  // A partial file longer than the blob cannot be a prefix of it: it is fetched whole again.
  const bool ranged = existing > 0 && existing <= size;
  const std::uint64_t from = ranged ? existing : 0;
  std::vector<std::string> headers;
  // A partial file of exactly `size` bytes is asked about too: "bytes=100-" for a 100-byte blob
  // lies past its end, which a server answers with 416.
  if (ranged) headers.push_back(fmt::format("Range: bytes={}-", existing));

  UniqueFd out;
  std::uint64_t count = 0;
  std::uint64_t missing = size;  // what the body may bring at most
  const std::string cut_off = fmt::format("{}: обрыв", url);
  http::Receiver receiver{
      .on_headers = [&](const http::ResponseHead& head) -> Result<bool> {
        if (head.status == 416 && ranged) return false;  // the partial file is already whole
        if (head.status != 200 && head.status != 206) return status_error(url, head.status);
        // 200 is the whole file, whatever the partial file held; 206 continues it, and only
        // from where it stops: bytes placed anywhere else would spoil it.
        if (head.status == 206) {
          // A 206 without a Content-Range yields an empty text, which the check below refuses,
          // since its position would be unknown.
          const std::string range = head.content_range.value_or("");
          if (!is_asked_range(range, from, size)) {
            return Error(fmt::format("{}: в ответе диапазон «{}», а просили с байта {} из {}", url,
                                     range, from, size));
          }
          // Only the tail may arrive: with `size` 100 and `from` 10, at most 90 bytes.
          missing = size - from;
        }
        // A declared length that is too big fails before the destination is opened, leaving the
        // partial file as it was.
        if (head.content_length && *head.content_length > missing) return too_long(url, missing);
        // Append only for a 206 to a ranged request. A 200 truncates, because its body starts at
        // byte 0 and appending would duplicate the beginning.
        out.reset(open_for_writing(destination, head.status == 206 && ranged));
        if (!out.is_open()) return base::last_system_error();
        return true;
      },
      .on_body = [&](std::string_view chunk) -> Result<void> {
        // `count` never exceeds `missing`, so the subtraction cannot wrap, whereas a sum of the
        // two lengths could. Checking before the write keeps excess bytes off the disk, including
        // when no length was declared.
        if (chunk.size() > missing - count) return too_long(url, missing);
        hook.on_chunk(chunk.size());
        if (Result<void> written = fsutil::write_all(out.get(), chunk); !written.ok())
          return Error(cut_off, std::move(written).error());
        count += chunk.size();
        return base::ok();
      },
  };
  Result<void> done = client_.get(url, headers, receiver);
  if (!done.ok()) {
    // A request failure is reported under the URL alone, a broken body under the "cut off" text;
    // the rest pass unchanged.
    const Error& e = done.error();
    if (e.is(http::kRequestFailed)) return Error(url, e);
    if (e.is(http::kBodyFailed)) return Error(cut_off, e);
    return std::move(done).error();
  }
  // The 416 answer stops the transfer before `out` is opened, so success with nothing open means
  // this call had nothing to write.
  if (!out.is_open()) return std::uint64_t{0};
  if (Result<void> closed = out.close(); !closed.ok())
    return Error(cut_off, std::move(closed).error());
  return count;
}

Result<std::unique_ptr<Source>> open(std::string_view where) {
  if (where.starts_with("https://") || where.starts_with("http://")) {
    std::string_view base = where;
    while (base.ends_with('/')) base.remove_suffix(1);
    return std::unique_ptr<Source>(
        std::make_unique<HttpSource>(std::string(base), http::proxy_from_environment()));
  }
  // The error_code overload turns a failed lookup into "not a folder" instead of an exception.
  std::error_code ec;
  if (fs::is_directory(fs::path(where), ec))
    return std::unique_ptr<Source>(std::make_unique<FolderSource>(fs::path(where)));
  return Error(fmt::format("{}: нет такой папки и это не адрес http(s)", where));
}

}  // namespace release::source
