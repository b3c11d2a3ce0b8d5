#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "client/base/result.h"

namespace platform {

// The desktop's own dialog for choosing a folder.
class FolderDialog {
 public:
  virtual ~FolderDialog() = default;

  // Shows the dialog titled `title`, with no starting folder and no filters, and waits for the
  // player: the chosen folder, or none when the player closed it without a choice or chose
  // something that is not a local folder. Blocking, for as long as the dialog is open: never
  // call it on the window's own thread.
  virtual base::Result<std::optional<std::filesystem::path>> choose_folder(
      std::string_view title) = 0;
};

}  // namespace platform
