#pragma once

#include <filesystem>

#include "client/base/result.h"
#include "src/platform/known_folders.h"

namespace platform {

// $XDG_CONFIG_HOME and $XDG_DATA_HOME, or their defaults under $HOME.
class XdgFolders final : public KnownFolders {
 public:
  base::Result<std::filesystem::path> roaming_app_data() const override;
  base::Result<std::filesystem::path> local_app_data() const override;
};

}  // namespace platform
