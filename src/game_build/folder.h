#pragma once

// The build folder: the one the settings name, or the default; the folder a player's pick
// becomes.

#include <filesystem>
#include <optional>

#include "client/base/result.h"
#include "src/platform/folder_dialog.h"
#include "src/platform/known_folders.h"
#include "src/shell/settings.h"

namespace client_build {

namespace fs = std::filesystem;

// Whether a folder can be the build folder: a local folder named by an absolute path in UTF-8
// (the setting keeps text, and any other name would be kept as a different folder).
bool is_usable_build_dir(const fs::path& folder);

// The effective build folder: the setting `build_dir` when it is set to a usable folder, else
// "BRENVO/CS 1.6" in the local application data folder (the temporary folder when that is
// unknown). Nothing is created.
fs::path build_dir(const settings::Store& settings, const platform::KnownFolders& folders);

// Asks the player for a folder with the desktop's folder dialog. Blocking: waits for the player.
base::Result<std::optional<fs::path>> pick_folder(platform::FolderDialog& dialog);

// The build folder for the folder the player picked: the picked folder itself when it holds a
// build, is empty or cannot be listed; otherwise its sub-folder "BRENVO CS 1.6", so the build
// never mixes with files it does not own. Nothing is created.
fs::path folder_for_build(const fs::path& picked);

}  // namespace client_build
