#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "client/base/result.h"

namespace release::fsutil {

namespace fs = std::filesystem;

// The root followed by each "/"-separated component of `relative`, appended one by one.
fs::path join_rel(const fs::path& root, std::string_view relative);

// What write_atomic does with a symbolic link at the path.
enum class Links {
  replace,  // the link is replaced by the new file
  follow,   // the file the link leads to is replaced (beside itself), and the link stays
};

// Replaces the file at `path` with exactly `bytes`: written to a temporary file beside it,
// flushed to the disk, then renamed over it. The new file keeps the permissions of the one it
// replaces. After a failure the file is unchanged. Only the caller knows whether a link there
// is the player's way of keeping the file elsewhere (a dotfiles manager) or one that must not
// be written through (anything inside a build folder), so following one is its choice.
base::Result<void> write_atomic(const fs::path& path, std::string_view bytes,
                                Links links = Links::replace);

// One file of write_atomic_all.
struct FileContent {
  fs::path path;
  std::string_view bytes;
};

// Replaces several files as write_atomic replaces one, for about the cost of flushing one: all
// the new contents are on the disk before the first file is replaced, and the files are replaced
// in the order given. After a failure the files before the one it names are replaced and the
// others unchanged.
base::Result<void> write_atomic_all(std::span<const FileContent> files,
                                    Links links = Links::replace);

// Owns a file descriptor and closes it on every path out of a scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);
  // Flushes the file to the disk and closes it; closed either way.
  base::Result<void> sync_and_close();
  // Closes it, reporting a failure of the close itself.
  base::Result<void> close();

 private:
  int fd_;
};

// Reads a descriptor to its end, or until `max_bytes` have been read, in chunks of at most
// `buffer`'s size, handing each chunk on.
base::Result<void> read_chunks(int fd, std::span<char> buffer,
                               const std::function<base::Result<void>(std::string_view)>& chunk,
                               std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// A new temporary file beside `target`, opened for writing: "{target}.brenvo-tmp", or while
// that name is taken by a regular file "{target}.{pid}.{n}.brenvo-tmp" for n = 1 to 32.
struct TempFile {
  fs::path path;
  int fd = -1;
};
base::Result<TempFile> create_temp_beside(const fs::path& target);

// A second name for the file at `source`, beside `target` and chosen as create_temp_beside
// chooses it; none where the file system cannot give that file one more name (it has no hard
// links, `source` lies on another one, or the file has all the names it can have).
base::Result<std::optional<fs::path>> link_temp_beside(const fs::path& source,
                                                       const fs::path& target);

// Writes all bytes to a file descriptor, retrying short writes.
base::Result<void> write_all(int fd, std::string_view bytes);

// Flushes the folder itself, so that a rename inside it survives a power cut.
base::Result<void> sync_folder(const fs::path& folder);

// SHA-256 of the file's content, 64 lower-case hexadecimal digits.
base::Result<std::string> sha256_file(const fs::path& path);

// How many files are read or flushed at once where there are many: enough requests in flight to
// keep a fast solid-state disk busy, few enough for a hard disk to serve them in order.
inline constexpr std::size_t kParallelReaders = 8;

// sha256_file of each path, kParallelReaders files at a time, each streamed through a buffer of
// its own; the answers in the order of `paths`.
std::vector<base::Result<std::string>> sha256_files(const std::vector<fs::path>& paths);

// Starts writing the file's content to the disk without waiting for it, so that a later flush
// finds little left to do. Only a hint: nothing is reported.
void start_writeback(const fs::path& path);

// Flushes the file's content to the disk; a failure comes under the file's path.
base::Result<void> sync_file(const fs::path& path);

// True when an existing regular file cannot be opened for writing because a running program
// holds it (busy text file, busy device). Other failures, such as a missing permission, are
// not "in use". Changes nothing on disk.
bool is_locked(const fs::path& path);

// Bytes the calling user may still write on the volume holding `path`, which must exist.
base::Result<std::uint64_t> free_space(const fs::path& path);

// Removes `folder` and then its parents while they are empty, stopping at `root` (which stays)
// and never leaving it; nothing when a folder on the way is a symbolic link. Reports nothing.
void prune_empty_dirs(const fs::path& root, const fs::path& folder);

// ---- Inside a build folder ----
//
// A symbolic link may lead anywhere, so nothing follows one that stands in place of a folder of
// a build: what lies behind it is not part of the build (it reads as missing and nothing there
// is deleted), and a write removes the link (only the link) and makes a real folder in its
// place. A link in place of a file is a file of the build: renaming over it or removing it acts
// on the link itself. The build folder itself is taken at its real path (real_path) before
// anything looks at it.

// The path with every symbolic link resolved; a part that does not exist yet is kept as it is.
base::Result<fs::path> real_path(const fs::path& path);

// True when `path` itself, or a folder between `root` and it, is a symbolic link. `path` is
// `root` or lies in it (as join_rel makes it); one that does not counts as passing a link.
bool passes_link(const fs::path& root, const fs::path& path);

// join_rel(root, relative), or none when a folder on the way to it is a symbolic link.
std::optional<fs::path> join_inside(const fs::path& root, std::string_view relative);

// join_inside for the paths of one pass over a manifest: each folder on the way is looked at
// once per pass instead of once per file beneath it. A folder that turns into a link later is
// seen by the next pass.
class InsideRoot {
 public:
  explicit InsideRoot(fs::path root) : root_(std::move(root)) {}

  std::optional<fs::path> join(std::string_view relative);

 private:
  enum class Folder { real, link, missing };
  Folder folder(std::string_view relative_folder);

  fs::path root_;
  std::unordered_map<std::string, Folder> folders_;  // by their path in the root
};

// Creates `root` and its missing parents, then every missing folder from `root` down to
// `folder` (which lies in it), replacing a symbolic link in place of one of those with a real
// folder.
base::Result<void> make_folders(const fs::path& root, const fs::path& folder);

// Size and last modification of a file, in whole milliseconds since 1970 (0 at or before it).
struct Stamp {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;
  bool operator==(const Stamp&) const = default;
};

// The file's stamp, following links; none when it cannot be queried.
std::optional<Stamp> file_stamp(const fs::path& path);
// The stamp of a file whose metadata the caller has read (stat).
Stamp stamp_from(const struct stat& metadata);

// The whole content of a file.
base::Result<std::string> read_file(const fs::path& path);

// The whole content of a regular file of at most `limit` bytes, for files anyone may have put
// in the way: a FIFO, a device or a folder at `path` is refused at once (never waited on), and
// so is a larger file.
base::Result<std::string> read_regular_file(const fs::path& path, std::size_t limit);

}  // namespace release::fsutil
