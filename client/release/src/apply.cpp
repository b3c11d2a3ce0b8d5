#include "client/release/src/apply.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/base/text.h"
#include "client/release/src/player_files.h"

namespace release::update {

using base::Error;
using base::Result;

namespace {

const base::ErrorKind kUpdateErrorKind{"release::update::UpdateError"};

constexpr std::size_t kCopyChunk = 8 * 1024;

Error update_error(UpdateError::Kind kind, std::string text) {
  return Error(std::move(text)).with_kind(kUpdateErrorKind, static_cast<int>(kind));
}

using fsutil::UniqueFd;

class RealFileOps final : public FileOps {
 public:
  Result<void> make_folders(const fs::path& root, const fs::path& folder) override {
    return fsutil::make_folders(root, folder);
  }
  Result<fsutil::TempFile> create_temp_beside(const fs::path& target) override {
    return fsutil::create_temp_beside(target);
  }
  Result<std::optional<fs::path>> link_temp_beside(const fs::path& source,
                                                   const fs::path& target) override {
    return fsutil::link_temp_beside(source, target);
  }
  Result<void> write_all(int fd, std::string_view bytes) override {
    return fsutil::write_all(fd, bytes);
  }
  Result<void> sync_file(int fd) override {
    if (::fsync(fd) != 0) return base::last_system_error();
    return base::ok();
  }
  Result<void> rename(const fs::path& from, const fs::path& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return base::last_system_error();
    return base::ok();
  }
  Result<bool> remove_file(const fs::path& root, const fs::path& path) override {
    if (fsutil::passes_link(root, path.parent_path())) return false;
    if (::unlink(path.c_str()) == 0) return true;
    // ENOTDIR: a file stands where a folder of the path would be, so the file is not there.
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return base::last_system_error();
  }
  Result<void> write_atomic(const fs::path& root,
                            std::span<const fsutil::FileContent> files) override {
    for (const fsutil::FileContent& file : files) {
      const fs::path parent = file.path.parent_path();
      if (auto made = fsutil::make_folders(root, parent); !made) {
        return Error(parent.string(), std::move(made).error());
      }
    }
    return fsutil::write_atomic_all(files);
  }
  Result<void> remove_all(const fs::path& root, const fs::path& folder) override {
    // A link in place of the folder itself goes as a link; remove_all follows none inside it.
    if (fsutil::passes_link(root, folder.parent_path())) return base::ok();
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return base::system_error(ec.value());
    return base::ok();
  }
};

std::optional<struct stat> stat_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Puts the staged blob in place of the target through a temporary name beside it, so that the
// target holds either its old content or all of the new. The blob was on the disk before the
// journal was written, so where the file system allows it the temporary name is a second name of
// the blob itself and nothing is copied. A blob that has such a name already (several files
// share it, or a run cut short placed it) is copied, so that no two files of the build are one.
Result<void> place_blob(FileOps& ops, const fs::path& root, const fs::path& source,
                        const fs::path& target) {
  // A symbolic link in place of the blob would become one in place of the game's file: it is
  // read through and copied instead.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  const bool blob_is_link = !in.is_open() && errno == ELOOP;
  if (blob_is_link) in.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.is_open() || ::fstat(in.get(), &st) != 0) {
    return Error(source.string(), base::last_system_error());
  }
  const fs::path parent = target.parent_path();
  if (auto made = ops.make_folders(root, parent); !made) {
    return Error(parent.string(), std::move(made).error());
  }
  std::optional<fs::path> linked;
  if (!blob_is_link && st.st_nlink == 1) {
    ASSIGN_OR_RETURN(linked, ops.link_temp_beside(source, target));
  }
  UniqueFd out;
  if (!linked) {
    ASSIGN_OR_RETURN(fsutil::TempFile created, ops.create_temp_beside(target));
    linked = created.path;
    out.reset(created.fd);
  }
  const fs::path& temp = *linked;

  auto finish = [&]() -> Result<void> {
    if (out.is_open()) {
      char buffer[kCopyChunk];
      RETURN_IF_ERROR(fsutil::read_chunks(in.get(), buffer, [&](std::string_view chunk) {
        return ops.write_all(out.get(), chunk);
      }));
      RETURN_IF_ERROR(ops.sync_file(out.get()));
      RETURN_IF_ERROR(out.close());
    }
    return ops.rename(temp, target);
  };
  if (auto done = finish(); !done) {
    ::unlink(temp.c_str());
    return Error(fmt::format("не удалось записать {}", target.string()), std::move(done).error());
  }
  return base::ok();
}

// Resuming: which writes already happened, their target holding the entry's size and hash. The
// targets are hashed by parallel readers; a failure to hash one belongs to its write.
std::vector<Result<bool>> writes_in_place(const fs::path& root,
                                          const std::vector<FileEntry>& writes) {
  std::vector<Result<bool>> in_place(writes.size(), false);
  std::vector<std::size_t> hashed;
  std::vector<fs::path> targets;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const fs::path target = fsutil::join_rel(root, writes[i].path);
    const auto st = stat_of(target);
    // Only a regular file is read: a pipe in its place would wait for a writer.
    if (fsutil::passes_link(root, target.parent_path()) || !st || !S_ISREG(st->st_mode) ||
        static_cast<std::uint64_t>(st->st_size) != writes[i].size) {
      continue;
    }
    hashed.push_back(i);
    targets.push_back(target);
  }
  std::vector<Result<std::string>> digests = fsutil::sha256_files(targets);
  for (std::size_t k = 0; k < hashed.size(); ++k) {
    const std::size_t i = hashed[k];
    in_place[i] = digests[k] ? Result<bool>(*digests[k] == writes[i].sha256)
                             : Result<bool>(std::move(digests[k]).error());
  }
  return in_place;
}

// The folders in which apply renamed or removed files; flushed before the installed manifest is
// written, so that a power cut cannot keep the journal's removal and lose the files it covered.
using TouchedFolders = std::set<fs::path>;

Result<void> remove_from_build(FileOps& ops, const fs::path& root, const std::string& relative,
                               Report& report, TouchedFolders& touched) {
  const fs::path target = fsutil::join_rel(root, relative);
  auto removed = ops.remove_file(root, target);
  if (!removed) return Error(target.string(), std::move(removed).error());
  if (!*removed) return base::ok();
  report.deleted.push_back(relative);
  const fs::path parent = target.has_parent_path() ? target.parent_path() : root;
  touched.insert(parent);
  fsutil::prune_empty_dirs(root, parent);
  return base::ok();
}

// Where the new manifest renames an installed file only in letter case, a file system that tells
// case apart would keep the old file beside the new one. It goes, unless it is the player's, or
// both paths name the same file (a file system that ignores case).
Result<void> remove_case_renamed(FileOps& ops, const fs::path& root, const Manifest& incoming,
                                 const std::optional<Manifest>& installed, Report& report,
                                 TouchedFolders& touched) {
  if (!installed) return base::ok();
  std::unordered_map<std::string, const FileEntry*> by_lower;
  by_lower.reserve(incoming.files.size());
  for (const FileEntry& f : incoming.files) by_lower.emplace(base::ascii_lower(f.path), &f);

  for (const FileEntry& old : installed->files) {
    if (old.is_user_file()) continue;
    const auto it = by_lower.find(base::ascii_lower(old.path));
    if (it == by_lower.end() || it->second->path == old.path) continue;
    const auto old_target = fsutil::join_inside(root, old.path);
    const auto new_target = fsutil::join_inside(root, it->second->path);
    if (!old_target || !new_target) continue;
    const auto old_st = stat_of(*old_target);
    const auto new_st = stat_of(*new_target);
    if (!old_st || !new_st) continue;
    if (old_st->st_dev == new_st->st_dev && old_st->st_ino == new_st->st_ino) continue;
    ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed, old.path, *old_target));
    if (players) {
      ++report.kept_cosmetic;
      continue;
    }
    RETURN_IF_ERROR(remove_from_build(ops, root, old.path, report, touched));
  }
  return base::ok();
}

}  // namespace

Error UpdateError::launcher_too_old(std::string_view need) {
  return update_error(Kind::LauncherTooOld,
                      fmt::format("для этой версии сборки нужен лаунчер {} или новее", need));
}

Error UpdateError::replay(std::uint64_t installed, std::uint64_t offered) {
  return update_error(Kind::Replay,
                      fmt::format("манифест старше установленного (serial {} < {}), не ставлю",
                                  offered, installed));
}

Error UpdateError::game_running(std::string_view path) {
  return update_error(
      Kind::GameRunning,
      fmt::format("{} занят: закройте игру, обновление применится после выхода", path));
}

Error UpdateError::not_installed() {
  return update_error(Kind::NotInstalled, "сборка в этой папке не установлена");
}

Error UpdateError::steam_folder() {
  return update_error(Kind::SteamFolder,
                      "это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)");
}

std::optional<UpdateError> UpdateError::find(const Error& error) {
  const Error* found = error.find(kUpdateErrorKind);
  if (found == nullptr) return std::nullopt;
  return UpdateError{static_cast<Kind>(found->code()), found->text()};
}

FileOps& real_file_ops() {
  static RealFileOps ops;
  return ops;
}

Result<void> apply(const fs::path& root, const Journal& journal,
                   const std::optional<Manifest>& installed, bool resume, Report& report,
                   FileOps& ops) {
  ASSIGN_OR_RETURN(const Manifest incoming, Manifest::parse(journal.manifest));
  return apply(root, journal, incoming, installed, resume, report, ops);
}

Result<void> apply(const fs::path& root, const Journal& journal, const Manifest& incoming,
                   const std::optional<Manifest>& installed, bool resume, Report& report,
                   FileOps& ops) {
  // Checked before the first change: a journal that cannot be completed must not leave a folder
  // half changed.
  RETURN_IF_ERROR(check_journal_files(journal, incoming, installed));
  const fs::path staging = fsutil::join_rel(root, kStagingPath);
  TouchedFolders touched;
  std::vector<Result<bool>> in_place;
  if (resume) in_place = writes_in_place(root, journal.writes);

  for (std::size_t i = 0; i < journal.writes.size(); ++i) {
    const FileEntry& w = journal.writes[i];
    const fs::path target = fsutil::join_rel(root, w.path);
    // Behind a link in place of a folder the file is not in the build: nothing there is looked
    // at, and placing the file puts a real folder in the link's place.
    if (!fsutil::passes_link(root, target.parent_path())) {
      if (resume) {
        ASSIGN_OR_RETURN(bool done, std::move(in_place[i]));
        if (done) continue;
      }
      ASSIGN_OR_RETURN(bool keep, keep_user_file(w, target));
      if (keep) {
        ++report.kept_user;
        continue;
      }
      ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed, w.path, target));
      if (players) {
        ++report.kept_cosmetic;
        continue;
      }
    }
    if (auto placed = place_blob(ops, root, staging / w.sha256, target); !placed) {
      if (fsutil::is_locked(target)) return UpdateError::game_running(w.path);
      return std::move(placed).error();
    }
    touched.insert(target.parent_path());
    report.written.push_back(w.path);
  }

  for (const std::string& path : journal.deletes) {
    const auto target = fsutil::join_inside(root, path);
    if (!target) continue;  // not in the build: nothing to delete
    ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed, path, *target));
    if (players) {
      ++report.kept_cosmetic;
      continue;
    }
    RETURN_IF_ERROR(remove_from_build(ops, root, path, report, touched));
  }
  RETURN_IF_ERROR(remove_case_renamed(ops, root, incoming, installed, report, touched));

  for (const fs::path& folder : touched) (void)fsutil::sync_folder(folder);

  const State state{incoming.channel, incoming.version, incoming.serial,
                    manifest_stamps(root, incoming)};
  const std::string state_text = encode_state(state);
  const fsutil::FileContent records[] = {
      {root / kInstalledManifestName, journal.manifest},
      {root / kInstalledSignatureName, journal.signature},
      {fsutil::join_rel(root, kStatePath), state_text},
  };
  RETURN_IF_ERROR(ops.write_atomic(root, records));

  ASSIGN_OR_RETURN(bool removed, ops.remove_file(root, fsutil::join_rel(root, kJournalPath)));
  if (!removed) return base::system_error(ENOENT);
  (void)ops.remove_all(root, staging);
  return base::ok();
}

Result<bool> recover(const fs::path& given_root, const minisign::PublicKey& key, FileOps& ops) {
  ASSIGN_OR_RETURN(const fs::path root, fsutil::real_path(given_root));
  const auto journal_path = fsutil::join_inside(root, kJournalPath);
  if (!journal_path) return false;
  auto bytes = fsutil::read_file(*journal_path);
  if (!bytes) return false;
  auto journal = decode_journal(*bytes);
  if (!journal) return false;
  // A journal is a file like any other in the folder: only a manifest the build's key signed
  // may say what is written.
  if (!minisign::verify(key, journal->signature, journal->manifest).ok()) return false;

  auto loaded = load_installed_manifest(root);
  const std::optional<Manifest> installed =
      loaded.ok() ? std::move(loaded).value() : std::optional<Manifest>();
  // Once the journal's manifest is the installed one, apply had done every delete (they came
  // from the manifest it replaced, which is gone now).
  if (auto current = fsutil::read_file(root / kInstalledManifestName);
      current.ok() && *current == journal->manifest) {
    journal->deletes.clear();
  }
  if (!check_journal(*journal, installed).ok()) return false;

  const fs::path staging = fsutil::join_rel(root, kStagingPath);
  if (!journal->writes.empty() && fsutil::passes_link(root, staging)) return false;
  // The distinct blobs up to the first that is missing, hashed by parallel readers; the first
  // of them in the journal's order that fails or differs decides, as does the missing one.
  std::vector<const FileEntry*> blobs;
  bool one_missing = false;
  std::unordered_set<std::string> seen;
  for (const FileEntry& w : journal->writes) {
    if (!seen.insert(w.sha256).second) continue;
    const auto st = stat_of(staging / w.sha256);
    if (!st || !S_ISREG(st->st_mode)) {
      one_missing = true;
      break;
    }
    blobs.push_back(&w);
  }
  std::vector<fs::path> paths;
  for (const FileEntry* blob : blobs) paths.push_back(staging / blob->sha256);
  std::vector<Result<std::string>> digests = fsutil::sha256_files(paths);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    ASSIGN_OR_RETURN(std::string digest, std::move(digests[i]));
    if (digest != blobs[i]->sha256) return false;
  }
  if (one_missing) return false;

  Report discarded;
  RETURN_IF_ERROR(apply(root, *journal, installed, /*resume=*/true, discarded, ops));
  return true;
}

Result<void> refuse_steam_folder(const fs::path& root) {
  ASSIGN_OR_RETURN(const fs::path real, fsutil::real_path(root));
  for (const fs::path* path : {&root, &real}) {
    for (const fs::path& component : *path) {
      if (base::equals_ascii_nocase(component.string(), "steamapps"))
        return UpdateError::steam_folder();
    }
  }
  // "steam.sh" marks a Steam root where the client runs natively.
  for (std::string_view own_file : {"steam.exe", "steam.sh"}) {
    struct stat st {};
    if (::lstat((real / own_file).c_str(), &st) == 0) return UpdateError::steam_folder();
  }
  return base::ok();
}

}  // namespace release::update
