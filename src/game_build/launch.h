#pragma once

// Starting the game from the build: the check that the build is whole and current, and the
// process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/result.h"
#include "src/game_build/manager.h"

namespace client_build {

// Starts "hl.exe" of the build folder for the claim `guard` (which ends when this returns):
// refused when the launcher's game runs, no build is installed, a mandatory update is offered
// or the build's files are not as installed; an interrupted update whose manifest the build key
// (`key_text`, read as public_key reads it) verifies is completed first. The game gets `args`
// unchanged, the build folder as its working folder and the launcher's environment, with
// "BRENVO_PIPE" set to `pipe_name` when given and removed otherwise. The manager keeps the
// process. Answers its id. Blocking. Failures are texts for the page.
base::Result<std::uint32_t> launch(const std::filesystem::path& folder, std::string_view key_text,
                                   const std::vector<std::string>& args,
                                   const std::optional<std::string>& pipe_name,
                                   const Manager& manager, LaunchGuard guard);

}  // namespace client_build
