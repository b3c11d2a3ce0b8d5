#include "client/release/src/install.h"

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
};

bool is_existing_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> check_launcher(const Options& options, const Manifest& incoming) {
  ASSIGN_OR_RETURN(manifest::Version launcher, manifest::parse_version(options.launcher_version));
  ASSIGN_OR_RETURN(manifest::Version needed, manifest::parse_version(incoming.min_launcher));
  if (manifest::compare_versions(launcher, needed) < 0) {
    return UpdateError::launcher_too_old(incoming.min_launcher);
  }
  return base::ok();
}

// True when the present, non-player target already holds `entry`. An update trusts a file whose
// content the manifests agree on and whose stamp is unchanged since the last install; otherwise
// (and always in a repair) the content decides, hashed only when the length matches.
Result<bool> is_current(const FileEntry& entry, const FileEntry* was, const Installed& installed,
                        const fs::path& target, bool repair) {
  if (!repair && was != nullptr && was->sha256 == entry.sha256 && installed.state) {
    const auto stamp = installed.state->files.find(entry.path);
    if (stamp != installed.state->files.end() && fsutil::file_stamp(target) == stamp->second) {
      return true;
    }
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return Error(target.string(), base::last_system_error());
  if (static_cast<std::uint64_t>(st.st_size) != entry.size) return false;
  ASSIGN_OR_RETURN(std::string digest, fsutil::sha256_file(target));
  return digest == entry.sha256;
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

  for (const FileEntry& entry : incoming.files) {
    const FileEntry* was = nullptr;
    if (const auto it = left.find(base::ascii_lower(entry.path)); it != left.end()) {
      was = it->second;
      left.erase(it);
    }
    const fs::path target = fsutil::join_rel(root, entry.path);
    if (!is_existing_file(target)) {
      plan.writes.push_back(entry);
      continue;
    }
    if (entry.is_user_file()) {
      ASSIGN_OR_RETURN(bool keep, keep_user_file(entry, target));
      if (keep) {
        ++report.kept_user;
      } else {
        plan.writes.push_back(entry);
      }
      continue;
    }
    ASSIGN_OR_RETURN(bool current, is_current(entry, was, installed, target, repair));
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
    const fs::path target = fsutil::join_rel(root, was.path);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) continue;  // already gone
    ASSIGN_OR_RETURN(bool players, cosmetic_user_modified(installed.manifest, was.path, target));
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
    if (fsutil::is_locked(fsutil::join_rel(root, relative))) {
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

Result<Report> install(const fs::path& root, source::Source& source, std::string_view channel,
                       const minisign::PublicKey& key, const Options& options, bool repair,
                       FileOps& ops) {
  RETURN_IF_ERROR(refuse_steam_folder(root));
  if (auto made = ops.create_directories(root); !made) {
    return std::move(made).error().context(root.string());
  }
  ASSIGN_OR_RETURN(bool completed_pending, recover(root, ops));

  ASSIGN_OR_RETURN(FetchedManifest fetched, fetch_channel_manifest(source, channel, key));
  const Manifest& incoming = fetched.manifest;
  RETURN_IF_ERROR(check_launcher(options, incoming));

  Installed installed;
  installed.state = read_state(root);
  if (installed.state && installed.state->channel == channel &&
      incoming.serial < installed.state->serial) {
    return UpdateError::replay(installed.state->serial, incoming.serial);
  }
  // An installed manifest that cannot be read counts as none: the folder is then planned as a
  // first install, which rewrites whatever does not match.
  if (auto loaded = load_installed_manifest(root); loaded.ok()) {
    installed.manifest = std::move(loaded).value();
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
  RETURN_IF_ERROR(ops.write_atomic(fsutil::join_rel(root, kJournalPath), journal_text));
  RETURN_IF_ERROR(apply(root, journal, installed.manifest, /*resume=*/false, report, ops));
  return report;
}

}  // namespace release::update
