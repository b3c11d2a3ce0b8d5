#include "src/game_build/folder.h"

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "client/base/text.h"
#include "src/game_build/installed.h"

namespace client_build {

namespace {

constexpr std::string_view kFolderDialogTitle = "Папка для сборки BRENVO";

// Whether listing the folder yields anything at all; an entry that cannot be read counts.
// None when the folder cannot be listed.
std::optional<bool> holds_entries(const fs::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno != 0;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return true;
  }
}

}  // namespace

bool is_usable_build_dir(const fs::path& folder) {
  return folder.is_absolute() && base::is_valid_utf8(folder.native());
}

fs::path build_dir(const settings::Store& settings, const platform::KnownFolders& folders) {
  // The file may have been written by hand: a relative folder would follow the working folder.
  if (auto chosen = settings.get().build_dir; chosen && is_usable_build_dir(*chosen)) {
    return fs::path(*chosen);
  }
  fs::path base;
  if (auto local = folders.local_app_data(); local.ok()) {
    base = *local;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
  }
  return base / "BRENVO" / "CS 1.6";
}

base::Result<std::optional<fs::path>> pick_folder(platform::FolderDialog& dialog) {
  return dialog.choose_folder(kFolderDialogTitle);
}

fs::path folder_for_build(const fs::path& picked) {
  if (installed_build(picked)) return picked;
  if (holds_entries(picked).value_or(false)) return picked / "BRENVO CS 1.6";
  return picked;
}

}  // namespace client_build
