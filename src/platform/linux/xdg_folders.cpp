#include "src/platform/linux/xdg_folders.h"

#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace platform {

namespace {

// The variable when it holds an absolute path (relative ones are to be ignored), else the
// default below the home folder.
base::Result<std::filesystem::path> xdg_folder(const char* variable,
                                               std::string_view home_relative) {
  if (const char* value = std::getenv(variable); value != nullptr) {
    std::filesystem::path path(value);
    if (path.is_absolute()) return path;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || !std::filesystem::path(home).is_absolute()) {
    return base::Error(fmt::format("не найдена папка пользователя: нет {} и HOME", variable));
  }
  return std::filesystem::path(home) / home_relative;
}

}  // namespace

base::Result<std::filesystem::path> XdgFolders::roaming_app_data() const {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

base::Result<std::filesystem::path> XdgFolders::local_app_data() const {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

}  // namespace platform
