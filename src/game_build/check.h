#pragma once

// The build check: the channel's signed manifest against the installed one, and what an update
// would download.

#include <optional>
#include <string_view>

#include "client/base/result.h"
#include "src/game_build/build_status.h"
#include "src/game_build/services.h"
#include "src/runtime/asio.h"

namespace client_build {

// Compares the build in `folder` with the signed manifest of the player's channel on the build
// server at `source_url`: none when it is current, else what the update would bring. Blocking.
base::Result<std::optional<Available>> check(std::string_view source_url, std::string_view key_text,
                                             const std::filesystem::path& folder, bool beta);

// Runs the check for the effective folder and channel, records its outcome in the state
// (offer, or error and the telemetry event "update_error"), and sends "build". May run beside
// a job.
asio::awaitable<base::Result<void>> check_build(Services services);

}  // namespace client_build
