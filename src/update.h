#pragma once

// The launcher's own updates.

#include "src/app_config.h"

namespace update {

// Whether the launcher's self-update is switched on: its public key, trimmed, is not empty.
bool updates_enabled(const app::Config& config);

}  // namespace update
