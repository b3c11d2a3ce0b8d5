// Uninstalling the build: what its manifest put there goes, what the player made stays.

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "client/base/text.h"
#include "client/release/src/apply.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/player_files.h"
#include "client/release/src/state.h"
#include "src/app.h"
#include "src/client_build.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
namespace fsutil = release::fsutil;

namespace {

// The demos the game recorded directly in "cstrike", as paths in the build. Entries that cannot
// be read are passed over; a folder that cannot be listed has none.
std::vector<std::string> demo_files(const fs::path& folder) {
  std::vector<std::string> demos;
  std::error_code ec;
  fs::directory_iterator it(folder / "cstrike", ec);
  // A failed open or increment sets ec and ends the walk, keeping the demos found up to then.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A separate error code keeps one unreadable entry from ending the loop, which stops on ec.
    std::error_code type_ec;
    // The suffix is compared in lower case, so "Match.DEM" counts too, while the path pushed keeps
    // the name's own case for unlink.
    if (!base::ascii_lower(name).ends_with(".dem") || !it->is_regular_file(type_ec)) continue;
    demos.push_back("cstrike/" + name);
  }
  return demos;
}

}  // namespace

// Works in two passes: the removal list is built and checked in full before the first file is
// deleted, so every refusal up to the lock check leaves the folder as it was. Blocks on disk work,
// so run_uninstall_job hands it to runtime::blocking_result.
Result<void> uninstall(const fs::path& folder, const Manager& manager, bool remove_user) {
  if (manager.is_running()) return Error("закройте игру, потом удаляйте сборку");
  if (auto refused = release::update::refuse_steam_folder(folder); !refused.ok()) {
    return Error(error_text(refused.error()));
  }
  ASSIGN_OR_RETURN(const std::optional<release::manifest::Manifest> installed,
                   require_installed_manifest(folder));

  std::vector<std::string> removal;
  for (const auto& file : installed->files) {
    if (file.is_user_file() && !remove_user) continue;
    // This applies even with remove_user set: a file reported here as changed by the player stays
    // out of the list.
    auto players = release::update::cosmetic_user_modified(installed, file.path,
                                                           fsutil::join_rel(folder, file.path));
    if (!players.ok()) return Error(error_text(players.error()));
    if (!*players) removal.push_back(file.path);
  }
  if (remove_user) {
    for (std::string& demo : demo_files(folder)) removal.push_back(std::move(demo));
  }

  // All or nothing: a running game holds its files, and half a build would be worse than none.
  for (const std::string& path : removal) {
    if (fsutil::is_locked(fsutil::join_rel(folder, path))) {
      return Error(error_text(release::update::UpdateError::game_running(path)));
    }
  }
  for (const std::string& path : removal) {
    const fs::path target = fsutil::join_rel(folder, path);
    // A path that cannot be unlinked, for instance because it is already gone, is passed over and
    // the rest still go.
    if (::unlink(target.c_str()) != 0) continue;
    fsutil::prune_empty_dirs(folder, target.parent_path());
  }

  std::error_code ignored;
  fs::remove_all(fsutil::join_rel(folder, release::update::kUpdateFolder), ignored);
  // The installed manifest goes after the files it lists, because a repeated uninstall must read
  // it again to know what to remove. Failing to delete it fails the job, while a leftover
  // signature does not.
  const fs::path manifest = folder / release::update::kInstalledManifestName;
  if (::unlink(manifest.c_str()) != 0) return Error(base::last_system_error().text());
  (void)::unlink((folder / release::update::kInstalledSignatureName).c_str());
  fsutil::prune_empty_dirs(folder, folder / "brenvo");
  return base::ok();
}

asio::awaitable<Result<void>> run_uninstall_job(app::App& app, bool remove_user) {
  Manager manager = app.build_manager();
  // A refused claim returns before end_job, so the job already under way keeps its state.
  if (!manager.begin_job(Job::uninstall)) co_return Error(std::string(kBusyText));
  emit_build_status(app);

  const fs::path folder = build_dir(app);
  // The captured references point into this coroutine's frame, which stays alive while the
  // co_await is suspended.
  auto body = [&folder, &manager, remove_user] { return uninstall(folder, manager, remove_user); };
  Result<void> result = co_await runtime::blocking_result(std::move(body));

  // The job is ended before the status is emitted, so the page is told of the finished state.
  manager.end_job(result);
  emit_build_status(app);
  co_return result;
}

}  // namespace client_build
