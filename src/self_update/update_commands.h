#pragma once

#include "src/self_update/services.h"
#include "src/shell/commands.h"

namespace update {

// update_info, check_update and install_update. The install takes the found update of the
// current channel, downloads it with "update-progress" events and starts its installer, which
// ends the launcher.
void register_commands(commands::Registry& registry, const Services& services);

}  // namespace update
