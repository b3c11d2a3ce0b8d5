#include "client/release/src/fsutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include "client/base/crypto.h"
#include "client/release/src/workers.h"

namespace release::fsutil {

using base::Error;
using base::Result;

namespace {

constexpr std::string_view kTempSuffix = ".brenvo-tmp";
constexpr int kMaxTempRetries = 32;
constexpr std::size_t kHashChunk = 64 * 1024;
// Where many files are hashed, the files two rounds of readers ahead are read ahead of them: the
// start of a large one, all of most.
constexpr std::size_t kReadAheadFiles = 2 * kParallelReaders;
constexpr off_t kReadAheadBytes = 4 * 1024 * 1024;
// As many links as the system itself follows in one path before it gives up (ELOOP).
constexpr int kMaxLinkHops = 40;

// Where a chain of symbolic links at `path` ends: the path itself when it is no link.
Result<fs::path> link_target(const fs::path& path) {
  fs::path at = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return Error(at.string(), base::system_error(ec.value()));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return Error(path.string(), base::system_error(ELOOP));
}

}  // namespace

fs::path join_rel(const fs::path& root, std::string_view relative) {
  fs::path out = root;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    out /= fs::path(std::string(
        relative.substr(start, slash == relative.npos ? relative.npos : slash - start)));
    if (slash == relative.npos) return out;
    start = slash + 1;
  }
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<void> UniqueFd::sync_and_close() {
  if (::fsync(fd_) != 0) {
    const int err = errno;
    reset();
    return base::system_error(err);
  }
  return close();
}

Result<void> UniqueFd::close() {
  if (::close(release()) != 0) return base::last_system_error();
  return base::ok();
}

Result<void> read_chunks(int fd, std::span<char> buffer,
                         const std::function<Result<void>(std::string_view)>& chunk,
                         std::uint64_t max_bytes) {
  while (max_bytes > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), max_bytes));
    const ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::last_system_error();
    }
    if (n == 0) return base::ok();
    max_bytes -= static_cast<std::uint64_t>(n);
    RETURN_IF_ERROR(chunk(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
  }
  return base::ok();
}

namespace {

// Makes a new file under the first free temporary name beside `target`. `make` tries one name
// and answers 0, or the errno of its failure (EEXIST when the name is taken).
Result<fs::path> claim_temp_beside(const fs::path& target,
                                   const std::function<int(const fs::path&)>& make) {
  const std::string base_name = target.string();
  // A name can be taken and freed again by a concurrent writer between our attempt and our
  // look at it; then the same name is tried again, a bounded number of times.
  int vanished = 0;
  for (int n = 0; n <= kMaxTempRetries;) {
    const fs::path temp =
        n == 0 ? fs::path(base_name + std::string(kTempSuffix))
               : fs::path(fmt::format("{}.{}.{}{}", base_name, ::getpid(), n, kTempSuffix));
    const int err = make(temp);
    if (err == 0) return temp;
    if (err == EEXIST) {
      struct stat st {};
      if (::lstat(temp.c_str(), &st) != 0 && errno == ENOENT && ++vanished < 1000) continue;
      // A leftover file of an interrupted write only moves us on to the next name.
      if (S_ISREG(st.st_mode) && n < kMaxTempRetries) {
        ++n;
        continue;
      }
    }
    return Error(temp.string(), base::system_error(err));
  }
  return Error("unreachable");
}

}  // namespace

Result<TempFile> create_temp_beside(const fs::path& target) {
  int fd = -1;
  ASSIGN_OR_RETURN(fs::path temp, claim_temp_beside(target, [&fd](const fs::path& name) {
                     fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                     return fd >= 0 ? 0 : errno;
                   }));
  return TempFile{std::move(temp), fd};
}

Result<std::optional<fs::path>> link_temp_beside(const fs::path& source, const fs::path& target) {
  bool cannot_link = false;
  auto linked = claim_temp_beside(target, [&](const fs::path& name) {
    if (::link(source.c_str(), name.c_str()) == 0) return 0;
    const int err = errno;
    cannot_link = err == EPERM || err == EOPNOTSUPP || err == EXDEV || err == EMLINK;
    return err;
  });
  if (cannot_link) return std::optional<fs::path>();
  if (!linked) return std::move(linked).error();
  return std::optional<fs::path>(std::move(linked).value());
}

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::last_system_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::ok();
}

Result<void> sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return base::last_system_error();
  return base::ok();
}

Result<void> write_atomic(const fs::path& path, std::string_view bytes, Links links) {
  const FileContent file[] = {{path, bytes}};
  return write_atomic_all(file, links);
}

Result<void> write_atomic_all(std::span<const FileContent> files, Links links) {
  struct Pending {
    fs::path target;
    TempFile temp;
  };
  std::vector<Pending> pending;
  std::vector<UniqueFd> open_files;  // closes what a failure leaves open
  auto not_written = [&](std::size_t i, Error cause) {
    return Error(fmt::format("не удалось записать {}", files[i].path.string()), std::move(cause));
  };

  // Every new content, written and flushed beside its target; nothing replaced yet.
  auto prepare = [&]() -> Result<void> {
    for (std::size_t i = 0; i < files.size(); ++i) {
      fs::path target = files[i].path;
      if (links == Links::follow) {
        ASSIGN_OR_RETURN(target, link_target(target));
      }
      const fs::path parent = target.parent_path();
      if (!parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return Error(parent.string(), base::system_error(ec.value()));
      }
      ASSIGN_OR_RETURN(TempFile temp, create_temp_beside(target));
      open_files.emplace_back(temp.fd);
      pending.push_back({std::move(target), temp});
      auto written = [&]() -> Result<void> {
        // A file the player has kept private stays private.
        struct stat old {};
        if (::lstat(pending.back().target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            ::fchmod(temp.fd, old.st_mode & 07777) != 0) {
          return base::last_system_error();
        }
        RETURN_IF_ERROR(write_all(temp.fd, files[i].bytes));
        // The flushes below then wait for writes that are all under way already.
        (void)::sync_file_range(temp.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return base::ok();
      }();
      if (!written) return not_written(i, std::move(written).error());
    }
    for (std::size_t i = 0; i < open_files.size(); ++i) {
      if (auto synced = open_files[i].sync_and_close(); !synced) {
        return not_written(i, std::move(synced).error());
      }
    }
    return base::ok();
  };

  std::size_t renamed = 0;
  Result<void> done = prepare();
  for (; done && renamed < pending.size(); ++renamed) {
    if (::rename(pending[renamed].temp.path.c_str(), pending[renamed].target.c_str()) != 0) {
      done = not_written(renamed, base::last_system_error());
      break;
    }
  }
  if (!done) {
    for (std::size_t i = renamed; i < pending.size(); ++i) ::unlink(pending[i].temp.path.c_str());
    return done;
  }
  // The contents are on the disk; flushing the folders makes the new names durable too. The
  // files are already replaced, so a failure here is not the caller's failure.
  std::set<fs::path> folders;
  for (const Pending& p : pending) folders.insert(p.target.parent_path());
  for (const fs::path& folder : folders) (void)sync_folder(folder);
  return base::ok();
}

Result<std::string> sha256_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return Error(path.string(), base::last_system_error());
  base::Sha256 hash;
  std::vector<char> buffer(kHashChunk);
  RETURN_IF_ERROR(read_chunks(fd.get(), buffer, [&](std::string_view chunk) {
    hash.update(chunk);
    return base::ok();
  }));
  return hash.finish_hex();
}

std::vector<Result<std::string>> sha256_files(const std::vector<fs::path>& paths) {
  std::vector<std::optional<Result<std::string>>> digests(paths.size());
  for_each_index(paths.size(), kParallelReaders, [&](std::size_t i) {
    // The files the readers take next are already on their way from the disk, so that the disk
    // does not wait while a reader waits for a processor to hash what it has read.
    if (i + kReadAheadFiles < paths.size()) {
      UniqueFd next(::open(paths[i + kReadAheadFiles].c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
      if (next.is_open())
        (void)::posix_fadvise(next.get(), 0, kReadAheadBytes, POSIX_FADV_WILLNEED);
    }
    digests[i] = sha256_file(paths[i]);
  });
  std::vector<Result<std::string>> out;
  out.reserve(paths.size());
  for (auto& digest : digests) out.push_back(std::move(*digest));
  return out;
}

void start_writeback(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.is_open()) (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Result<void> sync_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open() || ::fsync(fd.get()) != 0) {
    return Error(path.string(), base::last_system_error());
  }
  return base::ok();
}

bool is_locked(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ETXTBSY || errno == EBUSY;
}

Result<std::uint64_t> free_space(const fs::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return base::last_system_error();
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

void prune_empty_dirs(const fs::path& root, const fs::path& folder) {
  auto normal = [](const fs::path& p) {
    fs::path n = p.lexically_normal();
    return n.has_filename() ? n : n.parent_path();  // "a/b/" → "a/b"
  };
  const fs::path top = normal(root);
  // rmdir would act on what a link leads to; the folders on the way up are checked with it.
  if (passes_link(top, normal(folder))) return;
  for (fs::path current = normal(folder); !current.empty(); current = current.parent_path()) {
    // Only folders strictly inside the root; a path of another kind gives an empty relation.
    const fs::path rel = current.lexically_relative(top);
    if (rel.empty() || rel == "." || *rel.begin() == "..") return;
    if (::rmdir(current.c_str()) != 0) return;
  }
}

std::optional<Stamp> file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_from(st);
}

Stamp stamp_from(const struct stat& st) {
  std::uint64_t mtime = 0;
  if (st.st_mtim.tv_sec >= 0) {
    mtime = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
            static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  }
  return Stamp{static_cast<std::uint64_t>(st.st_size), mtime};
}

Result<fs::path> real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return Error(path.string(), base::system_error(ec.value()));
  return real;
}

bool passes_link(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return true;
  fs::path at = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st {};
    // Nothing beyond a missing folder exists, so nothing beyond it can be a link.
    if (::lstat(at.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

std::optional<fs::path> join_inside(const fs::path& root, std::string_view relative) {
  fs::path joined = join_rel(root, relative);
  if (passes_link(root, joined.parent_path())) return std::nullopt;
  return joined;
}

std::optional<fs::path> InsideRoot::join(std::string_view relative) {
  // Each folder from the root down, as passes_link walks them: a link ends the way, and nothing
  // beyond a missing folder exists to be one.
  for (std::size_t slash = relative.find('/'); slash != relative.npos;
       slash = relative.find('/', slash + 1)) {
    const Folder kind = folder(relative.substr(0, slash));
    if (kind == Folder::link) return std::nullopt;
    if (kind == Folder::missing) break;
  }
  return join_rel(root_, relative);
}

InsideRoot::Folder InsideRoot::folder(std::string_view relative_folder) {
  const std::string key(relative_folder);
  if (auto known = folders_.find(key); known != folders_.end()) return known->second;
  struct stat st {};
  Folder kind = Folder::real;
  if (::lstat(join_rel(root_, relative_folder).c_str(), &st) != 0) {
    kind = Folder::missing;
  } else if (S_ISLNK(st.st_mode)) {
    kind = Folder::link;
  }
  folders_.emplace(key, kind);
  return kind;
}

Result<void> make_folders(const fs::path& root, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return base::system_error(ec.value());
  const fs::path relative = folder.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") {
    return Error(fmt::format("{} не лежит в {}", folder.string(), root.string()));
  }
  fs::path at = root;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    at /= part;
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      if (!S_ISLNK(st.st_mode)) return base::system_error(ENOTDIR);
      // Only the link goes; what it leads to stays as it is.
      if (::unlink(at.c_str()) != 0) return base::last_system_error();
    } else if (errno != ENOENT) {
      return base::last_system_error();
    }
    if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return base::last_system_error();
  }
  return base::ok();
}

namespace {

Result<std::string> read_to_end(const UniqueFd& fd, const fs::path& path, std::size_t limit) {
  std::string out;
  std::vector<char> buffer(kHashChunk);
  auto read = read_chunks(fd.get(), buffer, [&](std::string_view chunk) -> Result<void> {
    if (chunk.size() > limit - out.size()) return Error(fmt::format("больше {} байт", limit));
    out.append(chunk);
    return base::ok();
  });
  if (!read) return Error(path.string(), std::move(read).error());
  return out;
}

}  // namespace

Result<std::string> read_file(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return Error(path.string(), base::last_system_error());
  return read_to_end(fd, path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t limit) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_open()) return Error(path.string(), base::last_system_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Error(path.string(), base::last_system_error());
  if (!S_ISREG(st.st_mode)) return Error(path.string(), Error("не обычный файл"));
  return read_to_end(fd, path, limit);
}

}  // namespace release::fsutil
