#include "src/game_build/uninstall.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "client/base/text.h"
#include "client/release/src/apply.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/player_files.h"
#include "client/release/src/state.h"
#include "src/game_build/error_text.h"
#include "src/game_build/folder.h"
#include "src/game_build/installed.h"
#include "src/game_build/status.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
namespace fsutil = release::fsutil;

namespace {

// The demos the game recorded directly in "cstrike", as paths in the build. Entries that cannot
// be read are passed over; a folder that cannot be listed, or a link in its place, has none.
std::vector<std::string> demo_files(const fs::path& folder) {
  std::vector<std::string> demos;
  const fs::path cstrike = folder / "cstrike";
  if (fsutil::passes_link(folder, cstrike)) return demos;
  std::error_code ec;
  fs::directory_iterator it(cstrike, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (!base::ascii_lower(name).ends_with(".dem") || !it->is_regular_file(type_ec)) continue;
    demos.push_back("cstrike/" + name);
  }
  return demos;
}

}  // namespace

Result<void> uninstall(const fs::path& given_folder, const Manager& manager, bool remove_user) {
  if (manager.is_running()) return Error("закройте игру, потом удаляйте сборку");
  // The guard and the removal look at the folder where it really is.
  auto resolved = fsutil::real_path(given_folder);
  if (!resolved.ok()) return page_error(resolved.error());
  const fs::path& folder = *resolved;
  if (auto refused = release::update::refuse_steam_folder(folder); !refused.ok()) {
    return page_error(refused.error());
  }
  ASSIGN_OR_RETURN(const InstalledManifest listed, require_installed_manifest(folder));
  const std::optional<release::manifest::Manifest> installed(*listed);

  // Files behind a link in place of a folder are not in the build, and stay.
  struct Removal {
    std::string path;
    fs::path target;
  };
  std::vector<Removal> removal;
  for (const auto& file : installed->files) {
    if (file.is_user_file() && !remove_user) continue;
    const auto target = fsutil::join_inside(folder, file.path);
    if (!target) continue;
    auto players = release::update::cosmetic_user_modified(installed, file.path, *target);
    if (!players.ok()) return page_error(players.error());
    if (!*players) removal.push_back({file.path, *target});
  }
  if (remove_user) {
    for (std::string& demo : demo_files(folder)) {
      fs::path target = fsutil::join_rel(folder, demo);
      removal.push_back({std::move(demo), std::move(target)});
    }
  }

  // All or nothing: a running game holds its files, and half a build would be worse than none.
  for (const Removal& r : removal) {
    if (fsutil::is_locked(r.target)) {
      return page_error(release::update::UpdateError::game_running(r.path));
    }
  }
  release::update::FileOps& ops = release::update::real_file_ops();
  for (const Removal& r : removal) {
    auto removed = ops.remove_file(folder, r.target);
    if (removed.ok() && *removed) fsutil::prune_empty_dirs(folder, r.target.parent_path());
  }

  (void)ops.remove_all(folder, fsutil::join_rel(folder, release::update::kUpdateFolder));
  const fs::path manifest = folder / release::update::kInstalledManifestName;
  if (::unlink(manifest.c_str()) != 0) return Error(base::last_system_error().text());
  (void)::unlink((folder / release::update::kInstalledSignatureName).c_str());
  fsutil::prune_empty_dirs(folder, folder / "brenvo");
  return base::ok();
}

asio::awaitable<Result<void>> run_uninstall_job(Services services, bool remove_user) {
  CO_ASSIGN_OR_RETURN(JobSlot slot, services.manager.begin_job(Job::uninstall));
  emit_build_status(services);

  const fs::path folder = build_dir(services.settings, services.folders);
  const Manager& manager = services.manager;
  auto body = [&folder, &manager, remove_user] { return uninstall(folder, manager, remove_user); };
  Result<void> result = co_await runtime::blocking_result(std::move(body));

  slot.finish(result);
  emit_build_status(services);
  co_return result;
}

}  // namespace client_build
