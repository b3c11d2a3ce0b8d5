#pragma once

// Uninstalling the build: what its manifest put there goes, what the player made stays.

#include <filesystem>

#include "client/base/result.h"
#include "src/game_build/manager.h"
#include "src/game_build/services.h"
#include "src/runtime/asio.h"

namespace client_build {

// Removes the build from `folder`: every file its installed manifest lists, except the player's
// own (unless `remove_user`) and skins or skies the player changed; with `remove_user` also the
// demos directly in "cstrike"; then the update folder and the installed manifest. Nothing is
// removed when a file to remove is in use. Blocking. Failures are texts for the page.
base::Result<void> uninstall(const std::filesystem::path& folder, const Manager& manager,
                             bool remove_user);

// The uninstall job: the job slot, the uninstall on the blocking pool, "build" at both ends.
asio::awaitable<base::Result<void>> run_uninstall_job(Services services, bool remove_user);

}  // namespace client_build
