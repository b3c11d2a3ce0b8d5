#pragma once

// The rules that keep the player's own files through updates, repairs and the uninstall: files
// the manifest gives to the player (FileEntry::is_user_file), the game configuration, kept only
// while it binds a key to "+forward", and cosmetic files (skies, first-person weapon models) that
// players replace with their own. Each call decides afresh from the entry and the disk.

#include <filesystem>
#include <optional>
#include <string_view>

#include "client/base/result.h"
#include "client/release/src/manifest.h"

namespace release::update {

namespace fs = std::filesystem;

// True: the file at `target` stays as it is. False: it may be written from the build. Fails only
// when an existing "cstrike/config.cfg" cannot be read.
base::Result<bool> keep_user_file(const manifest::FileEntry& entry, const fs::path& target);

// A file directly inside one of the sky folders, or a view model "v_*.mdl" directly inside one of
// the model folders; letter case is ignored.
bool is_cosmetic_path(std::string_view relative);

// True: this cosmetic file is the player's version and stays. False: the path is not cosmetic,
// the file is missing, or it is exactly as the installed manifest lists it.
base::Result<bool> cosmetic_user_modified(const std::optional<manifest::Manifest>& installed,
                                          std::string_view relative, const fs::path& target);

// The bind rule of the game configuration: some line binds a key to "+forward".
bool binds_forward(std::string_view config);

}  // namespace release::update
