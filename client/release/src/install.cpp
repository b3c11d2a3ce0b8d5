#include "client/release/src/install.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "client/base/text.h"
#include "client/release/src/channel.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/manifest.h"
#include "client/release/src/player_files.h"
#include "client/release/src/state.h"
#include "client/release/src/workers.h"

namespace release::update {

using base::Error;
using base::Result;
using manifest::FileEntry;
using manifest::Manifest;

namespace {

// The game's own program: the update refuses to go ahead while it runs, whatever it changes.
constexpr std::string_view kGameProgram = "hl.exe";

struct Plan {
  std::vector<FileEntry> writes;     // in the new manifest's order
  std::vector<std::string> deletes;  // in the installed manifest's order
};

// What planning knows about the folder before it looks at any file.
struct Installed {
  std::optional<Manifest> manifest;
  std::optional<State> state;
  // The serial the folder holds on the channel being installed: the higher of the state's and
  // that of the installed manifest when its signature beside it verifies. Either file may be
  // missing, and going by the state alone would let a deleted state make room for an older build.
  std::optional<std::uint64_t> serial;
};

bool is_existing_file(const std::optional<fs::path>& path) {
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the state and the installed manifest with its signature. A repair, or an update that
// brings nothing new, finds there the very bytes just fetched, verified and parsed: they are not
// verified and parsed again. A manifest that cannot be read or parsed counts as none: the folder
// is then planned as a first install, which rewrites whatever does not match.
Installed read_installed(const fs::path& root, std::string_view channel,
                         const FetchedManifest& fetched, const minisign::PublicKey& key) {
  Installed installed;
  installed.state = read_state(root);
  if (installed.state && installed.state->channel == channel) {
    installed.serial = installed.state->serial;
  }
  auto raw = fsutil::read_file(root / kInstalledManifestName);
  if (!raw) return installed;
  auto signature = fsutil::read_file(root / kInstalledSignatureName);
  bool verified = false;
  if (*raw == fetched.raw && signature && *signature == fetched.signature) {
    installed.manifest = fetched.manifest;
    verified = true;
  } else if (signature) {
    if (auto checked = verify_manifest(kInstalledManifestName, *raw, *signature, key); checked) {
      installed.manifest = std::move(checked).value();
      verified = true;
    }
  }
  if (!installed.manifest) {
    if (auto parsed = Manifest::parse(*raw); parsed) installed.manifest = std::move(parsed).value();
  }
  if (verified && installed.manifest->channel == channel) {
    installed.serial = std::max(installed.serial.value_or(0), installed.manifest->serial);
  }
  return installed;
}

Result<void> check_launcher(const Options& options, const Manifest& incoming) {
  ASSIGN_OR_RETURN(manifest::Version launcher, manifest::parse_version(options.launcher_version));
  ASSIGN_OR_RETURN(manifest::Version needed, manifest::parse_version(incoming.min_launcher));
  if (manifest::compare_versions(launcher, needed) < 0) {
    return UpdateError::launcher_too_old(incoming.min_launcher);
  }
  return base::ok();
}

// Whether the present, non-player target already holds `entry`, as far as its metadata tells. An
// update trusts a file whose content the manifests agree on and whose stamp is unchanged since
// the last install; otherwise (and always in a repair) a file of another length does not, and of
// one with the entry's length the content decides: none, it is to be hashed.
Result<std::optional<bool>> current_by_metadata(const FileEntry& entry, const FileEntry* was,
                                                const Installed& installed, const fs::path& target,
                                                bool repair) {
  if (!repair && was != nullptr && was->sha256 == entry.sha256 && installed.state) {
    const auto stamp = installed.state->files.find(entry.path);
    if (stamp != installed.state->files.end() && fsutil::file_stamp(target) == stamp->second) {
      return std::optional<bool>(true);
    }
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return Error(target.string(), base::last_system_error());
  if (static_cast<std::uint64_t>(st.st_size) != entry.size) return std::optional<bool>(false);
  return std::optional<bool>();
}

// What the disk says of one file of the new manifest, found out before any decision is taken.
struct Found {
  std::optional<fs::path> target;       // the file, when the build holds it as a regular file
  std::optional<Result<bool>> current;  // whether it already holds the entry, unless the player's
};

// Looks at every file of the new manifest: its metadata first, many files at a time, then the
// content of those whose metadata cannot tell, hashed by parallel readers. A repair reads the
// whole build this way.
std::vector<Found> look_at(const fs::path& root, const Manifest& incoming,
                           const std::vector<const FileEntry*>& installed_entry,
                           const Installed& installed, bool repair) {
  std::vector<Found> found(incoming.files.size());
  std::vector<char> to_hash(incoming.files.size(), 0);
  for_each_index(incoming.files.size(), fsutil::kParallelReaders, [&](std::size_t i) {
    const FileEntry& entry = incoming.files[i];
    // Behind a link in place of a folder the file is not in the build: it is written.
    auto inside = fsutil::join_inside(root, entry.path);
    if (!is_existing_file(inside)) return;
    if (!entry.is_user_file()) {
      auto known = current_by_metadata(entry, installed_entry[i], installed, *inside, repair);
      if (!known) {
        found[i].current = std::move(known).error();
      } else if (known->has_value()) {
        found[i].current = **known;
      } else {
        to_hash[i] = 1;
      }
    }
    found[i].target = std::move(inside);
  });

  std::vector<std::size_t> hashed;
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!to_hash[i]) continue;
    hashed.push_back(i);
    paths.push_back(*found[i].target);
  }
  std::vector<Result<std::string>> digests = fsutil::sha256_files(paths);
  for (std::size_t k = 0; k < hashed.size(); ++k) {
    const std::size_t i = hashed[k];
    found[i].current = digests[k] ? Result<bool>(*digests[k] == incoming.files[i].sha256)
                                  : Result<bool>(std::move(digests[k]).error());
  }
  return found;
}

Result<Plan> plan(const fs::path& root, const Manifest& incoming, const Installed& installed,
                  bool repair, Report& report) {
  Plan plan;
  // The installed entries by lower-cased path; planning the writes takes out each one that the
  // new manifest still lists, and what is left may be deleted.
  std::unordered_map<std::string, const FileEntry*> left;
  if (installed.manifest) {
    left.reserve(installed.manifest->files.size());
    for (const FileEntry& f : installed.manifest->files)
      left.emplace(base::ascii_lower(f.path), &f);
  }
  std::vector<const FileEntry*> installed_entry(incoming.files.size(), nullptr);
  for (std::size_t i = 0; i < incoming.files.size(); ++i) {
    if (const auto it = left.find(base::ascii_lower(incoming.files[i].path)); it != left.end()) {
      installed_entry[i] = it->second;
      left.erase(it);
    }
  }

  std::vector<Found> found = look_at(root, incoming, installed_entry, installed, repair);

  for (std::size_t i = 0; i < incoming.files.size(); ++i) {
    const FileEntry& entry = incoming.files[i];
    if (!found[i].target) {
      plan.writes.push_back(entry);
      continue;
    }
    const fs::path& target = *found[i].target;
    if (entry.is_user_file()) {
      ASSIGN_OR_RETURN(bool keep, keep_user_file(entry, target));
      if (keep) {
        ++report.kept_user;
      } else {
        plan.writes.push_back(entry);
      }
      continue;
    }
    ASSIGN_OR_RETURN(bool current, std::move(*found[i].current));
    if (current) continue;
    ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed.manifest, entry.path, target));
    if (players) {
      ++report.kept_cosmetic;
      continue;
    }
    plan.writes.push_back(entry);
  }

  if (!installed.manifest || left.empty()) return plan;
  for (const FileEntry& was : installed.manifest->files) {
    if (was.is_user_file() || !left.contains(base::ascii_lower(was.path))) continue;
    const auto target = fsutil::join_inside(root, was.path);
    struct stat st {};
    if (!target || ::stat(target->c_str(), &st) != 0) continue;  // already gone
    ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed.manifest, was.path, *target));
    if (players) {
      ++report.kept_cosmetic;
      continue;
    }
    plan.deletes.push_back(was.path);
  }
  return plan;
}

// The game holds its files while it runs; nothing is downloaded while one of them is in use.
Result<void> check_in_use(const fs::path& root, const Plan& plan) {
  auto check = [&](std::string_view relative) -> Result<void> {
    if (const auto target = fsutil::join_inside(root, relative);
        target && fsutil::is_locked(*target)) {
      return UpdateError::game_running(relative);
    }
    return base::ok();
  };
  RETURN_IF_ERROR(check(kGameProgram));
  for (const FileEntry& w : plan.writes) RETURN_IF_ERROR(check(w.path));
  for (const std::string& d : plan.deletes) RETURN_IF_ERROR(check(d));
  return base::ok();
}

}  // namespace

Result<Report> install(const fs::path& given_root, source::Source& source, std::string_view channel,
                       const minisign::PublicKey& key, const Options& options, bool repair,
                       FileOps& ops) {
  // The guard and every step after it look at the folder where it really is.
  auto resolved = fsutil::real_path(given_root);
  if (!resolved) return std::move(resolved).error().context(given_root.string());
  const fs::path& root = *resolved;
  RETURN_IF_ERROR(refuse_steam_folder(root));
  if (auto made = ops.make_folders(root, root); !made) {
    return std::move(made).error().context(root.string());
  }
  ASSIGN_OR_RETURN(bool completed_pending, recover(root, key, ops));

  ASSIGN_OR_RETURN(FetchedManifest fetched, fetch_channel_manifest(source, channel, key));
  const Manifest& incoming = fetched.manifest;
  RETURN_IF_ERROR(check_launcher(options, incoming));

  const Installed installed = read_installed(root, channel, fetched, key);
  if (installed.serial && incoming.serial < *installed.serial) {
    return UpdateError::replay(*installed.serial, incoming.serial);
  }

  Report report;
  report.installed_version = incoming.version;
  report.mandatory_update = incoming.mandatory;
  report.completed_pending = completed_pending;

  ASSIGN_OR_RETURN(Plan planned, plan(root, incoming, installed, repair, report));
  RETURN_IF_ERROR(check_in_use(root, planned));
  ASSIGN_OR_RETURN(report.downloaded, download_all(root, source, planned.writes, options));

  const Journal journal{std::move(fetched.raw), std::move(fetched.signature),
                        std::move(planned.writes), std::move(planned.deletes)};
  ASSIGN_OR_RETURN(std::string journal_text, encode_journal(journal));
  const fsutil::FileContent journal_file[] = {{fsutil::join_rel(root, kJournalPath), journal_text}};
  RETURN_IF_ERROR(ops.write_atomic(root, journal_file));
  RETURN_IF_ERROR(
      apply(root, journal, incoming, installed.manifest, /*resume=*/false, report, ops));
  return report;
}

}  // namespace release::update
