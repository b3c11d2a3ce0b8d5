#pragma once

#include <filesystem>

#include "client/base/result.h"

namespace platform {

// The user's per-application folders: roaming data (settings and small state that follows the
// user) and local data (caches and large files that stay on this machine).
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual base::Result<std::filesystem::path> roaming_app_data() const = 0;
  virtual base::Result<std::filesystem::path> local_app_data() const = 0;
};

}  // namespace platform
