#pragma once

#include <filesystem>

#include "client/base/result.h"

namespace platform {

// The launcher's own program file, or the failure "не найден файл лаунчера: {}".
base::Result<std::filesystem::path> launcher_exe_path();

}  // namespace platform
