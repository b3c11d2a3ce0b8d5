#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/result.h"

// Finding the Steam API library of the installed Counter-Strike 1.6 when no path was given.
namespace steam_helper {

namespace fs = std::filesystem;

// The pieces of one line of a Steam text file split at every double quote, trimmed of white
// space, the empty ones dropped.
std::vector<std::string> vdf_line_tokens(std::string_view line);

// The library roots listed in "steamapps/libraryfolders.vdf" of the Steam folder, in file
// order, read line by line: a line whose first piece is "path" names a root in its second.
// A file that cannot be read as UTF-8 text lists none.
std::vector<std::string> library_folder_paths(const fs::path& steam_folder);

// The Steam folder that the user's Steam client records ("SteamPath" in ".steam/registry.vdf"
// of the home folder); none when it is not recorded.
std::optional<std::string> steam_path(const fs::path& home);

// The first "steamapps/common/Half-Life/libsteam_api.so" that exists as a file under the Steam
// folder, then under each library root; the error when none does or no Steam folder is known.
base::Result<fs::path> find_steam_api(const std::optional<std::string>& steam_folder);

}  // namespace steam_helper
