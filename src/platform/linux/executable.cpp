/*
 * Reads the kernel's link to the running program, so the answer depends on neither argv nor the
 * working folder.
 */
#include "src/platform/executable.h"

#include <fmt/format.h>

namespace platform {

base::Result<std::filesystem::path> launcher_exe_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::Error(fmt::format("не найден файл лаунчера: {}", error.message()));
  return path;
}

}  // namespace platform
