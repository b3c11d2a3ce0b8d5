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
  std::optional<std::string> text;  // of the installed manifest, when it could be read
  std::optional<Manifest> manifest;
  std::optional<State> state;
};

// The installed manifest, read once for the replay guard and the plan. An update that brings
// the same manifest again (the hourly check's no-op) is not parsed twice. A manifest that cannot
// be read or parsed counts as none.
Installed read_installed(const fs::path& root, const FetchedManifest& fetched) {
  Installed installed;
  installed.state = read_state(root);
  auto text = read_installed_manifest(root);
  if (!text.ok() || !text->has_value()) return installed;
  installed.text = std::move(**text);
  if (*installed.text == fetched.raw) {
    installed.manifest = fetched.manifest;
  } else if (auto parsed = Manifest::parse(*installed.text); parsed.ok()) {
    installed.manifest = std::move(parsed).value();
  }
  return installed;
}

// The serial the folder holds on `channel`, as the higher of the state's and that of the
// installed manifest, when its signature beside it verifies: either file may be missing, and
// going by the state alone would let a deleted state make room for an older build.
std::optional<std::uint64_t> installed_serial(const fs::path& root, std::string_view channel,
                                              const Installed& installed,
                                              const minisign::PublicKey& key) {
  std::optional<std::uint64_t> serial;
  if (installed.state && installed.state->channel == channel) serial = installed.state->serial;
  if (!installed.text || !installed.manifest) return serial;
  auto signature = fsutil::read_file(root / kInstalledSignatureName);
  if (!signature) return serial;
  if (verify_signature(kInstalledManifestName, *installed.text, *signature, key) &&
      installed.manifest->channel == channel) {
    serial = std::max(serial.value_or(0), installed.manifest->serial);
  }
  return serial;
}

Result<void> check_launcher(const Options& options, const Manifest& incoming) {
  ASSIGN_OR_RETURN(manifest::Version launcher, manifest::parse_version(options.launcher_version));
  ASSIGN_OR_RETURN(manifest::Version needed, manifest::parse_version(incoming.min_launcher));
  if (manifest::compare_versions(launcher, needed) < 0) {
    return UpdateError::launcher_too_old(incoming.min_launcher);
  }
  return base::ok();
}

// True when the present, non-player target, whose metadata is `st`, already holds `entry`. An
// update trusts a file whose content the manifests agree on and whose stamp is unchanged since
// the last install; otherwise (and always in a repair) the content decides, hashed only when the
// length matches.
Result<bool> is_current(const FileEntry& entry, const FileEntry* was, const Installed& installed,
                        const fs::path& target, const struct stat& st, bool repair) {
  if (!repair && was != nullptr && was->sha256 == entry.sha256 && installed.state) {
    const auto stamp = installed.state->files.find(entry.path);
    if (stamp != installed.state->files.end() && fsutil::stamp_from(st) == stamp->second) {
      return true;
    }
  }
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

  fsutil::InsideRoot build(root);
  for (const FileEntry& entry : incoming.files) {
    const FileEntry* was = nullptr;
    if (const auto it = left.find(base::ascii_lower(entry.path)); it != left.end()) {
      was = it->second;
      left.erase(it);
    }
    // Behind a link in place of a folder the file is not in the build: it is written.
    const auto inside = build.join(entry.path);
    struct stat st {};
    if (!inside || ::stat(inside->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      plan.writes.push_back(entry);
      continue;
    }
    const fs::path& target = *inside;
    if (entry.is_user_file()) {
      ASSIGN_OR_RETURN(bool keep, keep_user_file(entry, target));
      if (keep) {
        ++report.kept_user;
      } else {
        plan.writes.push_back(entry);
      }
      continue;
    }
    ASSIGN_OR_RETURN(bool current, is_current(entry, was, installed, target, st, repair));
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

  // An installed manifest that cannot be read counts as none: the folder is then planned as a
  // first install, which rewrites whatever does not match.
  const Installed installed = read_installed(root, fetched);
  if (const auto serial = installed_serial(root, channel, installed, key);
      serial && incoming.serial < *serial) {
    return UpdateError::replay(*serial, incoming.serial);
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
  RETURN_IF_ERROR(ops.write_atomic(root, fsutil::join_rel(root, kJournalPath), journal_text));
  RETURN_IF_ERROR(
      apply(root, journal, incoming, installed.manifest, /*resume=*/false, report, ops));
  return report;
}

}  // namespace release::update
