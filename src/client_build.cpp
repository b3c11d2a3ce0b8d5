#include "src/client_build.h"

#include <system_error>

#include <fmt/format.h>

#include "src/app.h"

namespace client_build {

std::filesystem::path build_dir(app::App& app) {
  if (auto chosen = app.settings().get().build_dir) return std::filesystem::path(*chosen);
  std::filesystem::path base;
  if (auto local = app.folders().local_app_data(); local.ok()) {
    base = *local;
  } else {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec);
  }
  return base / "BRENVO" / "CS 1.6";
}

std::string build_source_url(std::string_view api_base) {
  std::string_view root = api_base;
  if (const std::size_t scheme_end = api_base.find("://"); scheme_end != api_base.npos) {
    root = api_base.substr(0, api_base.find('/', scheme_end + 3));
  }
  return fmt::format("{}/build", root);
}

}  // namespace client_build
